// What the tests of a real session share: the real Mupen64Plus core and
// plugins (Debian's on Linux, the Windows build of the same sources under
// Wine), the common command line, and an independent look at the pictures.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace real_session {

#ifdef _WIN32
// The Windows Mupen64Plus folder (scripts/setup_mupen64plus_windows.sh):
// TESSARIN_MUPEN64PLUS_WINDOWS_DIR, else the folder the build was configured
// with. A Linux path ("/...") is read as Wine's drive Z:, so it holds in
// whatever folder a test works.
std::string windows_dir();
inline const std::string plugin_dir = windows_dir() + "/";
inline const std::string core = plugin_dir + "mupen64plus.dll";
inline const std::string video_rice = plugin_dir + "mupen64plus-video-rice.dll";
inline const std::string audio_sdl = plugin_dir + "mupen64plus-audio-sdl.dll";
inline const std::string input_sdl = plugin_dir + "mupen64plus-input-sdl.dll";
inline const std::string rsp_hle = plugin_dir + "mupen64plus-rsp-hle.dll";
inline const std::string data_dir = windows_dir();
#else
inline const std::string plugin_dir = "/usr/lib/x86_64-linux-gnu/mupen64plus/";
inline const std::string core = "/usr/lib/x86_64-linux-gnu/libmupen64plus.so.2";
inline const std::string video_rice = plugin_dir + "mupen64plus-video-rice.so";
inline const std::string audio_sdl = plugin_dir + "mupen64plus-audio-sdl.so";
inline const std::string input_sdl = plugin_dir + "mupen64plus-input-sdl.so";
inline const std::string rsp_hle = plugin_dir + "mupen64plus-rsp-hle.so";
inline const std::string data_dir = "/usr/share/games/mupen64plus";
#endif

// The product's own core (scripts/setup_product_core.sh), which the
// runtime loads directly: in TESSARIN_PRODUCT_CORE_DIR (Linux) or
// TESSARIN_PRODUCT_CORE_WINDOWS_DIR (Windows), else the folder the build was
// configured with; under Wine a Linux path is read as drive Z:. Its plugins
// are the ones above.
std::string product_core();

// Empty when the product core is there, else its path.
std::string product_core_missing();

// The environment that gives a run `folder` as its temporary folder
// (TMPDIR; on Windows TMP and TEMP), so that a test sees whatever the
// runtime, the core or a plugin puts into temporary files (the machine's
// own temporary folder is full of other programs' files).
std::vector<std::string> temp_environment(const std::string &folder);

// Where a run's files could land beyond its session folder: `temp_folder`
// (see temp_environment), and under Wine also Wine's prefix (WINEPREFIX).
std::vector<std::string> scratch_roots(const std::string &temp_folder);

// `size` bytes no other test writes (a fresh random seed).
std::string unique_bytes(std::size_t size);

// Pieces of `secrets` on disk: "<file>: bytes <offset>..<offset+run> of
// secret <i>" for every `run`-byte piece of a secret that a regular file
// below `roots` holds, looking only at files written at or after `since`
// (links are not followed, nor folders named as Wine's links out of its
// prefix: dosdevices, Desktop, Documents, Downloads, Music, Pictures,
// Videos, Templates). A piece `allowed` (file, secret, offset) lets pass is
// not reported.
std::vector<std::string> pieces_on_disk(
    const std::vector<std::string> &roots, std::filesystem::file_time_type since,
    const std::vector<std::string> &secrets, std::size_t run,
    const std::function<bool(const std::string &, std::size_t, std::size_t)> &allowed = {});

// Limit of one real-core run.
inline constexpr unsigned run_limit_ms = 120000;

// Empty when the core and plugins are all there, else what is missing.
std::string missing_parts();

// The required options of a run in the folder `root` (config, screenshots,
// saves folders inside it) with the real plugins and dummy audio.
std::vector<std::string> arguments(const std::string &root, const std::string &rom);
inline std::vector<std::string> arguments(const scratch_dir &dir, const std::string &rom) {
  return arguments(dir.root(), rom);
}

// The environment of a run: dummy audio driver, the test's display; on
// Windows the real core and plugins the stand-ins wrap.
std::vector<std::string> environment();

// Width, height and number of distinct colours of an image file, read by
// Python's imaging library (not by our code) on Linux; under Wine, where no
// Python can be started, a PNG decoded here with the zlib1.dll of the
// Mupen64Plus folder inflating its data. False when it cannot be read.
bool image_stats(const std::string &path, int *width, int *height, long *colours);

// Names of the files in a folder, sorted.
std::vector<std::string> list_dir(const std::string &path);

// The value the core saved for `key` inside `[section]` of mupen64plus.cfg
// text `cfg`, or "<no section>" / "<no key>".
std::string cfg_value(const std::string &cfg, const std::string &section, const std::string &key);

}  // namespace real_session

#ifdef _WIN32
#define TESSARIN_REAL_CORE_ABSENT                                                             \
  "Windows Mupen64Plus not built (scripts/setup_mupen64plus_windows.sh; "                     \
  "TESSARIN_MUPEN64PLUS_WINDOWS_DIR names another folder): "
#else
#define TESSARIN_REAL_CORE_ABSENT "Debian Mupen64Plus not installed: "
#endif

#define TESSARIN_REQUIRE_REAL_CORE()                                                 \
  if (const std::string missing = real_session::missing_parts(); !missing.empty()) { \
    GTEST_SKIP() << TESSARIN_REAL_CORE_ABSENT << missing;                            \
  }

#ifdef _WIN32
#define TESSARIN_PRODUCT_CORE_SCRIPT "scripts/setup_product_core.sh windows"
#else
#define TESSARIN_PRODUCT_CORE_SCRIPT "scripts/setup_product_core.sh linux"
#endif

// The real plugins and the product core.
#define TESSARIN_REQUIRE_PRODUCT_CORE()                                                          \
  TESSARIN_REQUIRE_REAL_CORE();                                                                  \
  if (const std::string missing = real_session::product_core_missing(); !missing.empty()) {     \
    GTEST_SKIP() << "product core not built (" TESSARIN_PRODUCT_CORE_SCRIPT "): " << missing;   \
  }
