// Runs a built program as a child process and collects what it wrote.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct program_result {
  bool started = false;
  bool exited = false;  // false when a signal ended it
  int exit_code = -1;
  int signal = 0;  // the ending signal when not exited (POSIX only)
  std::string out;  // standard output
  std::string err;  // standard error
  bool timed_out = false;  // outlived its limit and was ended
  std::string start_error;  // why it was not started (platform::process_spawn_error)
};

// Default limit of a bounded run (a run of the real core, or any run).
inline constexpr unsigned run_program_default_limit_ms = 120000;

// Runs `program` with `arguments` (argv[0] is the program path) and the
// "NAME=VALUE" entries of `environment` laid over the test's own, bounded by
// run_program_default_limit_ms so that no hung child outlives its test.
program_result run_program(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &environment = {});

// As run_program, but a run that outlives `limit_ms` gets SIGTERM, then
// SIGKILL after a short grace (a hung core can ignore SIGTERM), and comes
// back with timed_out set.
program_result run_program_bounded(const std::string &program, const std::vector<std::string> &arguments,
                                   const std::vector<std::string> &environment, unsigned limit_ms);

// Exit status and the last lines of both streams, for failure messages.
std::string describe_run(const program_result &result);

// A program running in the background with its streams going to files, for
// tests that act on it while it runs. Destroying a running one kills it.
class background_program {
 public:
  background_program(const std::string &program, const std::vector<std::string> &arguments,
                     const std::vector<std::string> &environment = {});
  ~background_program();
  background_program(const background_program &) = delete;
  background_program &operator=(const background_program &) = delete;

  bool started() const { return started_; }
  // Why it was not started, in the system's words.
  const std::string &start_error() const { return ended_.start_error; }
  std::string out() const;
  std::string err() const;
  // Waits until standard output holds `text` at byte `from` or later; false
  // after `limit_ms` or when the program ended without writing it.
  bool wait_for_output(const std::string &text, unsigned limit_ms, std::size_t from = 0);
  // Sends SIGTERM (TerminateProcess on Windows).
  bool terminate();
  // Ends it at once: SIGKILL (TerminateProcess on Windows).
  bool kill();
  // The process identifier (POSIX) or handle value (Windows).
  long long id() const { return child_; }
  // Waits up to `limit_ms` for the end, then ends it as run_program_bounded
  // does; the result holds both streams.
  program_result finish(unsigned limit_ms);

 private:
  std::unique_ptr<class scratch_dir> scratch_;
  std::string out_path_;
  std::string err_path_;
  long long child_ = -1;
  bool started_ = false;
  bool running_ = false;
  program_result ended_;
};

// Called on the test's thread once a bounded run has started; it may act on
// the program while it runs (watch its output or files, terminate it).
using while_running_fn = std::function<void(background_program &program)>;

// As run_program_bounded, calling `while_running` while the program runs.
// The limit counts from the start, the callback's time included; a program
// still running then gets SIGTERM, then SIGKILL after a short grace.
program_result run_program_bounded(const std::string &program, const std::vector<std::string> &arguments,
                                   const std::vector<std::string> &environment, unsigned limit_ms,
                                   const while_running_fn &while_running);

// Whole content of a file, or empty when it cannot be read.
std::string read_text_file(const std::string &path);

// A child's standard output or error kept in a file: as read_text_file, with
// Windows' CR LF line ends read as LF.
std::string read_child_output(const std::string &path);
