// The core stand-in's screenshot outcome. The Debian core writes a requested
// screenshot while the video plugin renders, into its screenshot folder
// ("Core"/"ScreenshotPath", else "screenshot" under the user data folder),
// under a name it has never used there, and tells nobody. The watch lists
// the folder when the request is made and again on every frame afterwards:
// a new name means saved; one of the core's screenshot error messages, or
// no new name within a bounded number of frames or by the end of the run,
// means failed.
#pragma once

#include <set>
#include <string>

// Frames a request may wait for its file before it counts as failed.
inline constexpr unsigned standin_screenshot_frame_limit = 300;

// What a check found.
enum class standin_screenshot_outcome { none, saved, failed };

// The screenshot folder and the names in it before a request.
struct standin_screenshot_snapshot {
  std::string folder;
  std::set<std::string> names;
};

// Taken before the request goes to the core (a missing folder has no names).
standin_screenshot_snapshot standin_screenshot_prepare(const std::string &folder);

// The core accepted the request: from now on frames are checked against the
// snapshot. A request while one is pending joins it; nothing is armed once
// the core reports outcomes itself.
void standin_screenshot_arm(standin_screenshot_snapshot snapshot);

// Once per frame: the outcome of a pending request, if it is settled now.
standin_screenshot_outcome standin_screenshot_frame();

// A message of the core: an error about the pending screenshot fails it
// (the core may leave a partial file, so this wins over a new name).
void standin_screenshot_core_message(int level, const char *message);

// At the end of a run: the outcome of a request still pending (saved when
// its file appeared, else failed), or none.
standin_screenshot_outcome standin_screenshot_settle();

// The core itself reported an outcome: whatever is pending is dropped, and
// from now on the core's own reports are the only ones.
void standin_screenshot_core_reports();
bool standin_screenshot_core_reported();

// Drops everything (a new core start).
void standin_screenshot_reset();
