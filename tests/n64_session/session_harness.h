// Runs the built runtime program against the session fakes (a fake core and
// fake plugins that log every call into FAKE_LOG): the command line, the
// fakes' switches, a bounded run (tests/support) and the recorded call log.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace session_test {

// The sanitizer report lines found in a run's standard error, empty when
// there are none.
std::string sanitizer_report(const std::string &err);

// The lines of a text file.
std::vector<std::string> read_lines(const std::string &path);

// A call line without the " frame=F ms=T" that the fake core adds to
// commands issued while EXECUTE runs.
std::string without_timing(const std::string &line);

// The frame and milliseconds of such a line; -1 when absent.
long line_frame(const std::string &line);
long line_ms(const std::string &line);

// The lines that begin with one of `prefixes` (a prefix must be followed by
// a blank or the end of the line), timing removed, in log order.
std::vector<std::string> calls_of(const std::vector<std::string> &lines, const std::vector<std::string> &prefixes);

// Index of the first line equal to `line` (timing removed) at or after
// `from`; -1 when absent.
long find_line(const std::vector<std::string> &lines, const std::string &line, std::size_t from = 0);

// Checks from the call log that teardown undid exactly what start-up
// completed: each accepted attach detached once, all detachments (RSP,
// input, audio, video) before the first plugin shutdown, each started plugin
// shut down once (RSP, input, audio, video), an opened ROM closed after the
// plugins, and a started core ending the log with ConfigSaveFile then
// CoreShutdown; nothing undone that never succeeded. Empty when right, else
// what is wrong.
std::string teardown_faults(const std::vector<std::string> &log);

// Waits until the file holds a line that begins with `prefix`, or the
// deadline passes. True when found.
bool wait_for_line(const std::string &path, const std::string &prefix, std::chrono::milliseconds limit);

// One run of the runtime against the session fakes, in a scratch folder: a
// small N64 ROM image, the core's folders, the session save folder and the
// call log. Every field may be changed before run().
struct session_setup {
  session_setup();
  ~session_setup();
  session_setup(const session_setup &) = delete;
  session_setup &operator=(const session_setup &) = delete;

  scratch_dir scratch;
  std::string program;
  std::string log_path;
  std::string rom;
  std::string core;
  std::string config_dir;
  std::string data_dir;
  std::string screenshot_dir;
  std::string save_dir;
  std::string save_name = "game";
  std::string video;
  std::string audio;
  std::string input;
  std::string rsp;
  std::string frame = "3";
  std::vector<std::string> extra_arguments;
  std::vector<std::string> environment;  // "FAKE_LOG=..." is added by run()
  unsigned limit_ms = 60000;  // then SIGTERM, and SIGKILL after a grace
  // A descriptor the child inherits; closed with the setup.
  int inherited_descriptor = -1;

  // The full command line after the program path.
  std::vector<std::string> arguments() const;
  program_result run(const while_running_fn &while_running = {}) const;
  std::vector<std::string> log() const;
};

// Memory mode: slot1.gbc and slot2.gbc (8 KiB RAM each) in the folder
// "memory_storage" of the scratch, their saves (patterns 21 and 22) sent
// through a new pipe whose read end the child inherits, and the remote media
// channel at `media_path`. Adds the four options; false when the pipe could
// not be prepared.
bool use_memory_mode(session_setup &setup, const std::string &media_path);

// A file-mode Transfer Pak storage folder `folder` in the scratch. Slot 1
// holds an MBC3 cart with a clock (32 KiB RAM) and a save with its valid
// trailer, which the runtime stages; slot 2 a cart without RAM and an empty
// save; slot 3 nothing; slot 4 a cart without a save. Returns the folder.
std::string make_file_storage(const session_setup &setup, const std::string &folder = "storage");

}  // namespace session_test
