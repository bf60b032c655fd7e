// The leak checker as the test programs run it: what the OpenGL driver keeps
// at exit is suppressed on this machine's Mesa, a block of our own is not.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace {

TEST(LeakCheck, DriverLeaksAreSuppressedAndOurOwnAreReported) {
  const std::string probe = test_env::program("leak_probe");

  const program_result clean = run_program(probe, {});
  ASSERT_TRUE(clean.exited) << describe_run(clean);
  ASSERT_NE(clean.exit_code, 2) << "no OpenGL window: " << describe_run(clean);
  EXPECT_EQ(clean.exit_code, 0) << describe_run(clean);
  EXPECT_EQ(clean.err.find("LeakSanitizer"), std::string::npos) << clean.err;

  const program_result leaking = run_program(probe, {"leak"});
  ASSERT_TRUE(leaking.exited) << describe_run(leaking);
  EXPECT_NE(leaking.exit_code, 0) << describe_run(leaking);
  EXPECT_NE(leaking.err.find("Direct leak of 100 byte(s) in 1 object(s)"), std::string::npos) << leaking.err;
  EXPECT_NE(leaking.err.find("leak_probe_lose_block"), std::string::npos) << leaking.err;
  // Our block is the only one reported.
  EXPECT_NE(leaking.err.find("SUMMARY: AddressSanitizer: 100 byte(s) leaked in 1 allocation(s)."), std::string::npos)
      << leaking.err;
}

}  // namespace
