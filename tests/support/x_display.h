// A program's window on an Xvfb server of its own (away from other tests'
// windows and keyboard focus), driven with xdotool through XTEST and read
// back from the screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/image_compare.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace x_display {

class private_display {
 public:
  private_display(int width, int height);
  ~private_display();
  private_display(const private_display &) = delete;
  private_display &operator=(const private_display &) = delete;
  bool ready() const { return ready_; }
  const std::string &name() const { return name_; }  // ":N"
  const std::string &failure() const { return failure_; }

 private:
  std::unique_ptr<background_program> server_;
  std::string name_;
  std::string failure_;
  bool ready_ = false;
};

// "" when Xvfb, xdotool and Python's imaging library with X grabbing are
// there, else what is missing.
std::string missing_tools();

// `base` with each "NAME=VALUE" of `over` replacing the entry of that name.
std::vector<std::string> overlay(std::vector<std::string> base, const std::vector<std::string> &over);

struct window_program_options {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // DISPLAY is added
  std::string working_dir;               // "" keeps the test's own
  std::string title;                     // the window to wait for
  int display_width = 640;
  int display_height = 560;
  unsigned wait_limit_ms = 15000;
};

// The program started on a private display, its window found and focused.
class window_program {
 public:
  explicit window_program(const window_program_options &options);
  ~window_program();
  window_program(const window_program &) = delete;
  window_program &operator=(const window_program &) = delete;

  // True once the window is there and focused; else failure() tells why.
  bool ready() const { return ready_; }
  // Why it is not ready, xdotool's failures and the program's output so far.
  std::string failure() const;
  const std::string &display() const { return display_.name(); }
  const std::string &window() const { return window_; }
  std::string out() const;
  std::string err() const;
  // As background_program::wait_for_output.
  bool wait_for_output(const std::string &text, unsigned limit_ms, std::size_t from = 0);

  // Runs xdotool on the display; a failed run is kept for failure().
  program_result xdotool(const std::vector<std::string> &arguments);
  // Key presses (X key names), each pressed and released, `delay_ms` apart.
  void keys(const std::vector<std::string> &names, unsigned delay_ms);
  // Waits until the screen shows `expected` centred on the display; false
  // (with the differences) after the limit.
  bool wait_screen(const test_image::image &expected, std::string *difference, unsigned limit_ms);

  // Sends SIGTERM (SDL turns it into a quit request) and waits for the end.
  program_result terminate(unsigned limit_ms);
  // Waits for the program to end by itself.
  program_result finish(unsigned limit_ms);

 private:
  window_program_options options_;
  private_display display_;
  std::unique_ptr<background_program> program_;
  std::string window_;
  std::string failure_;
  std::vector<std::string> xdotool_errors_;
  bool ready_ = false;
};

}  // namespace x_display
