#include <iostream>

#include "cmd/stratova_app.h"
#include "imageio/cleanup_on_signal.h"

#if defined(_WIN32)
#include <windows.h>

#include "hostsim/windows_text.h"

// On Windows the arguments arrive as UTF-16, so that paths in any script survive whatever the ANSI code
// page is; the program works in UTF-8 from here on, and the console shows its UTF-8 messages as such.
int wmain(int argc, wchar_t** argv) {
  stratova::cli::installInterruptCleanup();
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(stratova::hostsim::narrow(argv[i]));
  return stratova::cli::runStratova(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  stratova::cli::installInterruptCleanup();  // first, before any thread starts
  return stratova::cli::runStratova(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
#endif
