#include <cstdarg>
#include <cstdio>

#include "hostsim/suites/published_suite.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {
// The host's formatted print writes into a buffer whose size it is not told; this host bounds it by the
// size of the message field, the only buffer the interface hands out for it.
int hostSprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  return n;
}
}  // namespace

const void* ansiSuite1() {
  static const PublishedSuite<PF_ANSICallbacksSuite1, 19> suite([] {
    PF_ANSICallbacksSuite1 s{};
    s.sprintf = hostSprintf;
    return s;
  }());
  return suite.table();
}

}  // namespace stratova::hostsim
