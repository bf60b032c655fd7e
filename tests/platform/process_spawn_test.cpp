// Starting child processes: arguments that begin with "-", are empty or
// need quoting reach the child unchanged, and a start that fails says which
// call failed with the system's own error, with errno to match.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

TEST(ProcessSpawn, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> arguments{"-1", "", "--frames", "-", "a b", "quote\"d", "back\\slash\\",
                                           "\\\"", "tab\there"};
  std::string expected;
  for (const std::string &argument : arguments) expected += "[" + argument + "]\n";
  const program_result run = run_program(test_env::program("platform_argument_echo"), arguments);
  ASSERT_TRUE(run.started) << describe_run(run);
  EXPECT_EQ(run.exit_code, 0) << describe_run(run);
  EXPECT_EQ(run.out, expected);
}

struct failed_start {
  const char *what;
  std::string program;
  std::string stdout_path;
  int expected_errno;
  std::string expected_error;  // the start of process_spawn_error
};

TEST(ProcessSpawn, AFailedStartSaysWhichCallFailedAndWhy) {
  scratch_dir dir;
  const std::string echo = test_env::program("platform_argument_echo");
  const std::string text_file = dir.write("not a program.exe", "plain text\n");
  const std::vector<failed_start> cases = {
#ifdef _WIN32
      {"missing program", dir.path("missing.exe"), "", ENOENT, "CreateProcessW: Windows error 2"},
      {"text file", text_file, "", ENOEXEC, "CreateProcessW: Windows error 193"},
      {"output in a missing folder", echo, dir.path("no/out.txt"), ENOENT,
       "CreateFileW (standard output): Windows error 3"},
#else
      {"missing program", dir.path("missing"), "", ENOENT, "posix_spawn: No such file or directory"},
      {"text file", text_file, "", EACCES, "posix_spawn: Permission denied"},
      {"output in a missing folder", echo, dir.path("no/out.txt"), ENOENT, "posix_spawn: No such file or directory"},
#endif
  };
  for (const bool tied : {false, true}) {
    for (const failed_start &c : cases) {
      const char *argv[] = {c.program.c_str(), "-1", nullptr};
      platform::process_redirect redirect;
      redirect.stdout_path = c.stdout_path.empty() ? nullptr : c.stdout_path.c_str();
      platform::process_handle child;
      errno = 0;
      const bool started = tied ? platform::process_spawn_tied(c.program.c_str(), argv, &redirect, nullptr, &child)
                                : platform::process_spawn(c.program.c_str(), argv, &redirect, nullptr, &child);
      const int error = errno;
      const std::string text = platform::process_spawn_error();
      EXPECT_FALSE(started) << c.what;
      EXPECT_EQ(error, c.expected_errno) << c.what << (tied ? " (tied)" : "") << ": " << text;
#ifdef _WIN32
      EXPECT_EQ(text.rfind(c.expected_error, 0), 0u) << c.what << ": " << text;
#else
      // The tied start execs in a child of its own and says so.
      const std::string expected =
          tied ? "the child's set-up or execve" + c.expected_error.substr(c.expected_error.find(':'))
               : c.expected_error;
      EXPECT_EQ(text, expected) << c.what;
#endif
    }
  }

  // A start that works clears the account of the last failure.
  const char *argv[] = {echo.c_str(), nullptr};
  platform::process_handle child;
  ASSERT_TRUE(platform::process_spawn(echo.c_str(), argv, nullptr, nullptr, &child)) << platform::process_spawn_error();
  EXPECT_STREQ(platform::process_spawn_error(), "");
  platform::process_exit exit;
  EXPECT_TRUE(platform::process_wait(&child, &exit));
}

}  // namespace
