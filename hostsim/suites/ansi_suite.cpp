#include <cstdarg>
#include <cstdio>

#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
// The host's formatted print writes into a buffer whose size it is not told; this host bounds it by the
// size of the message field, the only buffer the interface hands out for it.
A_long hostSprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  return n;
}
}  // namespace

const PF_ANSICallbacksSuite1& ansiSuite() {
  static const PF_ANSICallbacksSuite1 suite{hostSprintf};
  return suite;
}

}  // namespace stratova::hostsim
