/*
 * Starts built programs as child processes whose standard output and error go to files in a
 * scratch folder, waits for them within a time limit, and returns their exit status and both
 * streams as a program_result. run_program_bounded runs a child to its end. background_program
 * keeps a child running so a test can watch its output and signal it before calling finish, and
 * the callback form of run_program_bounded combines the two. A child past its limit is ended by
 * end_child, for both the bounded run and finish. background_program stores the child as a number
 * and rebuilds a platform handle from it for each call.
 */
#include "tests/support/run_program.h"

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/scratch_dir.h"

std::string read_text_file(const std::string &path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

program_result run_program(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &environment) {
  return run_program_bounded(program, arguments, environment, run_program_default_limit_ms);
}

// A Windows program's text-mode streams end lines with CR LF; the tests
// compare lines, so the child's output reads the same on both platforms.
std::string read_child_output(const std::string &path) {
  std::string text = read_text_file(path);
#ifdef _WIN32
  std::string::size_type at = 0;
  // Erasing only the CR and stepping past the LF turns "a\r\nb" into "a\nb". A lone CR stays as it
  // is.
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    text.erase(at, 1);
    ++at;
  }
#endif
  return text;
}

namespace {

std::string tail_of(const std::string &text, std::size_t max_bytes) {
  // Keeps the end, where failures usually show. A 5000-byte stream with a limit of 4000 becomes
  // "..." followed by its last 4000 bytes.
  if (text.size() <= max_bytes) return text;
  return "..." + text.substr(text.size() - max_bytes);
}

bool end_child(platform::process_handle *child, platform::process_exit *exit);

}  // namespace

std::string describe_run(const program_result &result) {
  std::ostringstream text;
  // Parts are joined in order, so a message can read "timed out; ended by signal 9" followed by
  // both stream tails.
  text << (result.started ? "" : "not started (" + result.start_error + "); ") << (result.timed_out ? "timed out; " : "")
       << (result.exited ? "exit code " + std::to_string(result.exit_code)
                         : "ended by signal " + std::to_string(result.signal))
       << "\n--- standard output (end) ---\n"
       << tail_of(result.out, 4000) << "\n--- standard error (end) ---\n"
       << tail_of(result.err, 4000);
  return text.str();
}

program_result run_program_bounded(const std::string &program, const std::vector<std::string> &arguments,
                                   const std::vector<std::string> &environment, unsigned limit_ms) {
  // The scratch folder and both output files are removed when this function returns, after the
  // streams have been read into the result.
  scratch_dir scratch;
  const std::string out_path = scratch.path("stdout.txt");
  const std::string err_path = scratch.path("stderr.txt");

  // argv and envp point into strings that outlive the spawn call, and each list ends with a null
  // entry as a spawn call expects.
  std::vector<const char *> argv{program.c_str()};
  for (const std::string &argument : arguments) {
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);
  std::vector<const char *> envp;
  for (const std::string &entry : environment) {
    envp.push_back(entry.c_str());
  }
  envp.push_back(nullptr);

  platform::process_redirect redirect;
  redirect.stdout_path = out_path.c_str();
  redirect.stderr_path = err_path.c_str();
  platform::process_handle child;
  program_result result;
  if (!platform::process_spawn(program.c_str(), argv.data(), &redirect, envp.data(), &child)) {
    result.start_error = platform::process_spawn_error();
    return result;
  }
  result.started = true;
  platform::process_exit exit;
  bool ended = false;
  // A limit of 0 means no bound, so the plain wait below is used. With a limit, a wait that
  // succeeds has already filled exit, so ended is true without waiting again.
  if (limit_ms != 0 && !platform::process_wait_for(&child, limit_ms, &exit)) {
    result.timed_out = true;
    ended = end_child(&child, &exit);
  } else {
    ended = limit_ms != 0 || platform::process_wait(&child, &exit);
  }
  if (ended) {
    result.exited = exit.exited;
    result.exit_code = exit.code;
    result.signal = exit.signal;
  }
  // The files are read only after the child has ended or been given up on, so normally they hold
  // everything it wrote.
  result.out = read_child_output(out_path);
  result.err = read_child_output(err_path);
  return result;
}

namespace {

// Ends a child that outlived its limit: SIGTERM, a grace, then SIGKILL.
bool end_child(platform::process_handle *child, platform::process_exit *exit) {
  // The child gets 5000 ms to stop after the polite signal. False is returned only when even the
  // final wait fails, and then the caller leaves the result's exit fields at their defaults.
  platform::process_terminate(child);
  if (platform::process_wait_for(child, 5000, exit)) return true;
  platform::process_kill(child);
  return platform::process_wait(child, exit);
}

}  // namespace

background_program::background_program(const std::string &program, const std::vector<std::string> &arguments,
                                       const std::vector<std::string> &environment) {
  // The scratch folder belongs to the object, so the output files last as long as it does and out
  // and err can be read at any time.
  scratch_ = std::make_unique<scratch_dir>();
  out_path_ = scratch_->path("stdout.txt");
  err_path_ = scratch_->path("stderr.txt");
  std::vector<const char *> argv{program.c_str()};
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::vector<const char *> envp;
  for (const std::string &entry : environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  platform::process_redirect redirect;
  redirect.stdout_path = out_path_.c_str();
  redirect.stderr_path = err_path_.c_str();
  platform::process_handle child;
  started_ = platform::process_spawn(program.c_str(), argv.data(), &redirect, envp.data(), &child);
  // A failed start is kept in ended_, which finish later copies, so the result still carries
  // start_error.
  if (!started_) ended_.start_error = platform::process_spawn_error();
  running_ = started_;
  child_ = child.value;
}

background_program::~background_program() {
  // Only a child not yet seen to end is killed, then waited for so it does not outlive the test.
  if (running_) {
    platform::process_handle child;
    child.value = static_cast<std::intptr_t>(child_);
    platform::process_kill(&child);
    platform::process_exit exit;
    platform::process_wait(&child, &exit);
  }
}

std::string background_program::out() const { return read_child_output(out_path_); }
std::string background_program::err() const { return read_child_output(err_path_); }

bool background_program::wait_for_output(const std::string &text, unsigned limit_ms, std::size_t from) {
  // Each pass reads the whole output file again. While the child runs, the 20 ms wait both paces
  // the loop and notices its exit. The exit status is kept in ended_ for finish, and the loop
  // comes round once more so output written just before the end is still seen. A limit of 0
  // returns false at once.
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  while (platform::ticks_ms() < end) {
    if (out().find(text, from) != std::string::npos) return true;
    if (running_) {
      platform::process_handle child;
      child.value = static_cast<std::intptr_t>(child_);
      platform::process_exit exit;
      if (platform::process_wait_for(&child, 20, &exit)) {
        running_ = false;
        ended_.exited = exit.exited;
        ended_.exit_code = exit.code;
        ended_.signal = exit.signal;
      }
    } else {
      // The child had already ended, so its output is complete and this check is final.
      return out().find(text, from) != std::string::npos;
    }
  }
  return false;
}

bool background_program::kill() {
  // Both kill and terminate return false once the child is known to have ended, because its
  // identifier may no longer be valid.
  if (!running_) return false;
  platform::process_handle child;
  child.value = static_cast<std::intptr_t>(child_);
  return platform::process_kill(&child);
}

bool background_program::terminate() {
  if (!running_) return false;
  platform::process_handle child;
  child.value = static_cast<std::intptr_t>(child_);
  return platform::process_terminate(&child);
}

program_result background_program::finish(unsigned limit_ms) {
  // The result starts from ended_, so an exit already noticed by wait_for_output or a start error
  // is kept, and only a child still running is waited for.
  program_result result = ended_;
  result.started = started_;
  if (running_) {
    platform::process_handle child;
    child.value = static_cast<std::intptr_t>(child_);
    platform::process_exit exit;
    bool ended = platform::process_wait_for(&child, limit_ms, &exit);
    if (!ended) {
      result.timed_out = true;
      ended = end_child(&child, &exit);
    }
    // The child is marked ended even if end_child failed, so the destructor does not signal it
    // again.
    running_ = false;
    if (ended) {
      result.exited = exit.exited;
      result.exit_code = exit.code;
      result.signal = exit.signal;
    }
  }
  result.out = out();
  result.err = err();
  return result;
}

program_result run_program_bounded(const std::string &program, const std::vector<std::string> &arguments,
                                   const std::vector<std::string> &environment, unsigned limit_ms,
                                   const while_running_fn &while_running) {
  // The limit covers the callback too. With 120000 ms and a callback that took 30000 ms, finish
  // gets 90000; a callback that used it all leaves 0. A child that never started goes straight to
  // finish, which returns its start error.
  const std::uint64_t start = platform::ticks_ms();
  background_program child(program, arguments, environment);
  if (child.started() && while_running) {
    while_running(child);
  }
  const std::uint64_t spent = platform::ticks_ms() - start;
  return child.finish(spent < limit_ms ? static_cast<unsigned>(limit_ms - spent) : 0);
}
