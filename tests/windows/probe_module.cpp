// A library that is not an effect module (it has no resource property list) and marks the process's
// environment when its start-up code runs, so that a test can tell whether a loader ran it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableW(L"STRATOVA_PROBE_MODULE_RAN", L"1");
  return TRUE;
}
