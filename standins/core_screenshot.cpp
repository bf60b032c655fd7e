#include "standins/core_screenshot.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "m64p_types.h"
#include "platform/file.h"

namespace {

struct watch_state {
  std::mutex lock;
  std::optional<standin_screenshot_snapshot> pending;
  unsigned frames_waited = 0;
  bool failed = false;
};

// Parts of the Debian core's error messages while it writes a screenshot
// (screenshot.c); it reports nothing else about the outcome.
constexpr const char *failure_texts[] = {
    "to save screenshot",        // the file cannot be created
    "Can't save screenshot",     // 1000 shots of this ROM already
    "to screenshot file",        // a short write
    "PNG Error",                 // libpng gave up
    "Error creating PNG",        // libpng structures
    "Error calling setjmp()",    // libpng unwound
};

watch_state &watch() {
  static watch_state state;
  return state;
}

std::atomic<bool> g_core_reports{false};

std::set<std::string> list_names(const std::string &folder) {
  std::set<std::string> names;
  platform::dir_listing *listing = platform::dir_open(folder.c_str());
  if (listing == nullptr) {
    return names;  // the core may create the folder with the first shot
  }
  for (const char *name = platform::dir_next(listing); name != nullptr; name = platform::dir_next(listing)) {
    names.insert(name);
  }
  platform::dir_close(listing);
  return names;
}

bool new_name_appeared(const standin_screenshot_snapshot &snapshot) {
  for (const std::string &name : list_names(snapshot.folder)) {
    if (snapshot.names.count(name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

standin_screenshot_snapshot standin_screenshot_prepare(const std::string &folder) {
  return standin_screenshot_snapshot{folder, list_names(folder)};
}

void standin_screenshot_arm(standin_screenshot_snapshot snapshot) {
  if (g_core_reports.load(std::memory_order_acquire)) {
    return;
  }
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.pending.has_value()) {
    w.pending = std::move(snapshot);
    w.frames_waited = 0;
    w.failed = false;
  }
}

standin_screenshot_outcome standin_screenshot_frame() {
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.pending.has_value()) {
    return standin_screenshot_outcome::none;
  }
  if (w.failed) {
    w.pending.reset();
    return standin_screenshot_outcome::failed;
  }
  if (new_name_appeared(*w.pending)) {
    w.pending.reset();
    return standin_screenshot_outcome::saved;
  }
  if (++w.frames_waited > standin_screenshot_frame_limit) {
    w.pending.reset();
    return standin_screenshot_outcome::failed;
  }
  return standin_screenshot_outcome::none;
}

void standin_screenshot_core_message(int level, const char *message) {
  if (level != M64MSG_ERROR || message == nullptr) {
    return;
  }
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.pending.has_value()) {
    return;
  }
  for (const char *text : failure_texts) {
    if (std::strstr(message, text) != nullptr) {
      w.failed = true;
      return;
    }
  }
}

standin_screenshot_outcome standin_screenshot_settle() {
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.pending.has_value()) {
    return standin_screenshot_outcome::none;
  }
  const bool saved = !w.failed && new_name_appeared(*w.pending);
  w.pending.reset();
  return saved ? standin_screenshot_outcome::saved : standin_screenshot_outcome::failed;
}

void standin_screenshot_core_reports() {
  g_core_reports.store(true, std::memory_order_release);
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  w.pending.reset();
}

bool standin_screenshot_core_reported() { return g_core_reports.load(std::memory_order_acquire); }

void standin_screenshot_reset() {
  g_core_reports.store(false, std::memory_order_release);
  watch_state &w = watch();
  std::lock_guard<std::mutex> guard(w.lock);
  w.pending.reset();
  w.frames_waited = 0;
}
