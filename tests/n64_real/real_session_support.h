// What the tests of a real session share: the Debian core and plugins, the
// common command line, and an independent look at the pictures.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace real_session {

inline const std::string plugin_dir = "/usr/lib/x86_64-linux-gnu/mupen64plus/";
inline const std::string video_rice = plugin_dir + "mupen64plus-video-rice.so";
inline const std::string audio_sdl = plugin_dir + "mupen64plus-audio-sdl.so";
inline const std::string input_sdl = plugin_dir + "mupen64plus-input-sdl.so";
inline const std::string rsp_hle = plugin_dir + "mupen64plus-rsp-hle.so";
inline const std::string data_dir = "/usr/share/games/mupen64plus";

// Limit of one real-core run.
inline constexpr unsigned run_limit_ms = 120000;

// Empty when the Debian core and plugins are all there, else what is missing.
std::string missing_parts();

// The required options of a run in `dir` (config, screenshots, saves
// folders inside it) with the Debian plugins and dummy audio.
std::vector<std::string> arguments(const scratch_dir &dir, const std::string &rom);

// The SDL environment of a run: dummy audio driver, the test's display.
std::vector<std::string> environment();

// Width, height and number of distinct colours of an image file, read by
// Python's imaging library (not by our code). False when it cannot be read.
bool image_stats(const std::string &path, int *width, int *height, long *colours);

// Names of the files in a folder, sorted.
std::vector<std::string> list_dir(const std::string &path);

// The value the core saved for `key` inside `[section]` of mupen64plus.cfg
// text `cfg`, or "<no section>" / "<no key>".
std::string cfg_value(const std::string &cfg, const std::string &section, const std::string &key);

}  // namespace real_session

#define TESSARIN_REQUIRE_REAL_CORE()                                                 \
  if (const std::string missing = real_session::missing_parts(); !missing.empty()) { \
    GTEST_SKIP() << "Debian Mupen64Plus not installed: " << missing;                 \
  }
