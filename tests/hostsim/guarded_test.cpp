// A host function the module calls through a table never lets an exception into the module: it returns
// an error code instead, out of memory for std::bad_alloc.
#include "hostsim/suites/guarded.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace stratova::hostsim {
namespace {

A_Err hostFunction(int what, A_long* out) {
  if (what == 1) throw std::bad_alloc();
  if (what == 2) throw std::runtime_error("no lock");
  *out = 7;
  return PF_Err_NONE;
}

TEST(Guarded, ExceptionsBecomeErrorCodes) {
  A_Err (*slot)(int, A_long*) noexcept = guarded<hostFunction>;
  A_long out = 0;
  EXPECT_EQ(slot(0, &out), PF_Err_NONE);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(slot(1, &out), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(slot(2, &out), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

}  // namespace
}  // namespace stratova::hostsim
