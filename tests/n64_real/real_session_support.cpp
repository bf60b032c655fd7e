#include "tests/n64_real/real_session_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/test_env.h"

namespace real_session {

std::string missing_parts() {
  std::string missing;
  std::error_code error;
  for (const std::string &path : {test_env::real_core(), video_rice, input_sdl, rsp_hle, audio_sdl}) {
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
      missing += (path.empty() ? std::string("libmupen64plus.so.2") : path) + " ";
    }
  }
  return missing;
}

std::vector<std::string> arguments(const scratch_dir &dir, const std::string &rom) {
  for (const char *sub : {"config", "screenshots"}) {
    std::filesystem::create_directories(dir.path(sub));
  }
  return {"--rom", rom, "--core", test_env::real_core(), "--config-dir", dir.path("config"), "--data-dir", data_dir,
          "--screenshot-dir", dir.path("screenshots"), "--video", video_rice, "--audio", "dummy", "--input",
          input_sdl, "--rsp", rsp_hle, "--save-dir", dir.path("saves"), "--save-name", "m64p_test_rom"};
}

// Leaks are checked on the fake-core runs: the Debian plugins and libusb leak
// at exit, and plugins unloaded by then cannot be named in a suppression.
std::vector<std::string> environment() { return {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}; }

bool image_stats(const std::string &path, int *width, int *height, long *colours) {
  const std::string script = test_env::source_dir() + "/tests/n64_real/image_stats.py";
  const program_result run = run_program_bounded("/usr/bin/python3", {script, path}, {}, 60000);
  if (!run.exited || run.exit_code != 0) return false;
  std::istringstream in(run.out);
  return static_cast<bool>(in >> *width >> *height >> *colours);
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string cfg_value(const std::string &cfg, const std::string &section, const std::string &key) {
  const std::size_t start = cfg.find("[" + section + "]\n");
  if (start == std::string::npos) return "<no section>";
  const std::size_t end = cfg.find("\n[", start + 1);
  const std::string body = cfg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t line = body.find("\n" + key + " = ");
  if (line == std::string::npos) return "<no key>";
  const std::size_t value = line + key.size() + 4;
  return body.substr(value, body.find('\n', value) - value);
}

}  // namespace real_session
