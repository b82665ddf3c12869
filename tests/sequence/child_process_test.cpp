// Programs run by the command: input written while their output is captured, without either side waiting
// on the other.
#include <gtest/gtest.h>

#include <string>

#include "sequence/child_process.h"

namespace stratova::cli {
namespace {

TEST(ChildProcess, InputLargerThanAPipeIsWrittenWhileOutputIsCaptured) {
  // cat writes back what it reads: with more than a pipe holds, cat waits for its output to be read while
  // this process writes its input.
  std::string input;
  for (int i = 0; input.size() < 1024 * 1024; ++i) input += std::to_string(i) + "\n";
  ChildProcess cat({"cat"}, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout);
  ASSERT_TRUE(cat.write(input.data(), input.size()));
  EXPECT_EQ(cat.wait(), 0);
  EXPECT_EQ(cat.capturedStdout(), input);
}

TEST(ChildProcess, AProgramThatStopsReadingFailsTheWrite) {
  ChildProcess head({"head", "-c", "10"}, ChildProcess::kPipeStdin | ChildProcess::kCaptureStdout);
  const std::string input(1024 * 1024, 'x');
  EXPECT_FALSE(head.write(input.data(), input.size()));
  EXPECT_EQ(head.wait(), 0);
  EXPECT_EQ(head.capturedStdout(), std::string(10, 'x'));
}

}  // namespace
}  // namespace stratova::cli
