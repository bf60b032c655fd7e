/*
 * Starts a private Xvfb server on a free display number, then launches a program on it, finds its
 * window by title with xdotool, focuses it, and lets tests send keys and compare screen grabs
 * against an expected image. window_program holds a private_display that is built before the
 * program is started and, being declared before program_, is destroyed after it, so the X server
 * outlives the program. Nothing throws: every step records text in failure_ (and failed xdotool
 * runs in xdotool_errors_) and leaves ready_ false, so callers check ready() before driving the
 * window.
 */
#include "tests/support/x_display.h"

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace x_display {

private_display::private_display(int width, int height) {
  // The start number depends on the process id so that parallel test processes try different
  // numbers first. For example, process id 100 gives 200 + 700 % 500 = 400, so numbers 400 to 439
  // are tried. The loop ends as soon as one server is ready.
  const unsigned long base = 200 + (platform::process_current_id() * 7) % 500;
  for (unsigned long number = base; number < base + 40 && !ready_; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // A number whose socket or lock file exists is taken to be in use and is skipped.
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    name_ = ":" + std::to_string(number);
    server_ = std::make_unique<background_program>(
        "/usr/bin/Xvfb", std::vector<std::string>{name_, "-screen", "0",
                                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                                  "-nolisten", "tcp"});
    // If Xvfb cannot be launched at all, other numbers would fail the same way, so the constructor
    // stops here with ready_ still false.
    if (!server_->started()) {
      failure_ = "Xvfb did not start";
      return;
    }
    // A server that lost the race for this number says so and ends.
    const std::uint64_t end = platform::ticks_ms() + 10000;
    bool lost = false;
    // Polls every 50 ms for up to 10 s. The display counts as ready once its socket appears,
    // unless the fatal-error text shows up in stderr first.
    while (platform::ticks_ms() < end && !ready_ && !lost) {
      platform::sleep_ms(50);
      lost = server_->err().find("Fatal server error") != std::string::npos;
      ready_ = !lost && fs::exists(socket);
    }
    if (ready_) {
      // After 100 ms more, stderr is checked again, so a fatal error reported just after the
      // socket appeared still rejects this number.
      platform::sleep_ms(100);
      ready_ = server_->err().find("Fatal server error") == std::string::npos;
    }
    if (!ready_) {
      // failure_ keeps only the latest attempt's reason. Resetting server_ lets the next number
      // start fresh.
      failure_ = "Xvfb " + name_ + ": " + describe_run(server_->finish(3000));
      server_.reset();
    }
  }
}

private_display::~private_display() {
  if (server_) {
    server_->terminate();
    // Waits up to 5 s for the terminated server to end.
    server_->finish(5000);
  }
}

// Each absent tool path is appended with a trailing space. The imaging check runs only when all
// three tools exist, because it needs python3. It has a 60 s limit and fails on a non-zero exit or
// on not exiting.
std::string missing_tools() {
  std::string missing;
  for (const char *tool : {"/usr/bin/xdotool", "/usr/bin/Xvfb", "/usr/bin/python3"}) {
    if (!fs::exists(tool)) missing += std::string(tool) + " ";
  }
  if (missing.empty()) {
    const program_result run = run_program_bounded(
        "/usr/bin/python3", {"-c", "from PIL import ImageGrab, features; assert features.check('xcb')"}, {}, 60000);
    if (!run.exited || run.exit_code != 0) missing += "python3-pil with X grabbing ";
  }
  return missing;
}

// The name is the text up to and including '=', so an entry "HOME=/x" removes every base entry
// starting with "HOME=" before it is appended. When `over` repeats a name, its later entry wins.
std::vector<std::string> overlay(std::vector<std::string> base, const std::vector<std::string> &over) {
  for (const std::string &entry : over) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(base, [&](const std::string &old) { return old.rfind(name, 0) == 0; });
    base.push_back(entry);
  }
  return base;
}

window_program::window_program(const window_program_options &options)
    : options_(options), display_(options.display_width, options.display_height) {
  // The program is started only on a ready display; otherwise failure() reports the display's
  // reason.
  if (!display_.ready()) {
    failure_ = "no private X server: " + display_.failure();
    return;
  }
  std::vector<std::string> env = options.environment;
  env.push_back("DISPLAY=" + display_.name());
  if (options.working_dir.empty()) {
    program_ = std::make_unique<background_program>(options.program, options.arguments, env);
  } else {
    // The guard lives only for the launch; the test's own working directory is used again
    // afterwards.
    cwd_guard in_folder(options.working_dir);
    program_ = std::make_unique<background_program>(options.program, options.arguments, env);
  }
  if (!program_->started()) {
    failure_ = "program did not start: " + program_->start_error();
    return;
  }
  // With --sync, xdotool waits until a visible window with that title exists, bounded by
  // wait_limit_ms.
  const program_result search =
      run_program_bounded("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", options.title},
                          {"DISPLAY=" + display_.name()}, options.wait_limit_ms);
  std::istringstream ids(search.out);
  // Takes only the first whitespace-separated id when several windows match. Empty output leaves
  // window_ empty.
  ids >> window_;
  if (window_.empty()) {
    failure_ = "no window: " + describe_run(search);
    return;
  }
  xdotool({"windowfocus", "--sync", window_});
  // This is the first xdotool call on the object, so any error recorded now comes from the focus
  // step.
  ready_ = xdotool_errors_.empty();
  if (!ready_) failure_ = "could not focus the window";
}

window_program::~window_program() {
  // program_ is released before display_, so the program ends before the X server is stopped.
  if (program_) program_->finish(0);
}

std::string window_program::failure() const {
  std::string text = failure_;
  for (const std::string &error : xdotool_errors_) text += "\n" + error;
  // The program's output so far is appended to help diagnose why the window never appeared.
  if (program_) text += "\nprogram so far:\n--- out ---\n" + program_->out() + "\n--- err ---\n" + program_->err();
  return text;
}

std::string window_program::out() const { return program_ ? program_->out() : std::string(); }

std::string window_program::err() const { return program_ ? program_->err() : std::string(); }

bool window_program::wait_for_output(const std::string &text, unsigned limit_ms, std::size_t from) {
  return program_ && program_->wait_for_output(text, limit_ms, from);
}

program_result window_program::xdotool(const std::vector<std::string> &arguments) {
  // Each run has a 30 s limit. A failure is collected rather than thrown, so a test can keep going
  // and report it through failure() later.
  program_result run = run_program_bounded("/usr/bin/xdotool", arguments, {"DISPLAY=" + display_.name()}, 30000);
  if (!run.exited || run.exit_code != 0) xdotool_errors_.push_back("xdotool failed: " + describe_run(run));
  return run;
}

void window_program::keys(const std::vector<std::string> &names, unsigned delay_ms) {
  std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", std::to_string(delay_ms)};
  arguments.insert(arguments.end(), names.begin(), names.end());
  xdotool(arguments);
}

// The expected image is compared at the centre of the display. For example, a 640x560 display and
// a 320x240 image give the offset (160, 160). At least one comparison is made even with a limit of
// 0. A grab error ends the wait at once and puts that error in *difference.
bool window_program::wait_screen(const test_image::image &expected, std::string *difference, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  for (;;) {
    test_image::image screen;
    std::string error;
    if (!test_image::grab_display(display_.name(), &screen, &error)) {
      *difference = error;
      return false;
    }
    *difference = test_image::compare(screen, (options_.display_width - expected.width) / 2,
                                      (options_.display_height - expected.height) / 2, expected);
    if (difference->empty()) return true;
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(30);
  }
}

program_result window_program::terminate(unsigned limit_ms) {
  // With no program an empty result is returned.
  if (!program_) return {};
  program_->terminate();
  return program_->finish(limit_ms);
}

program_result window_program::finish(unsigned limit_ms) {
  if (!program_) return {};
  return program_->finish(limit_ms);
}

}  // namespace x_display
