/*
 * Gives each test a fresh temporary folder that is removed with its contents when the scratch_dir
 * is destroyed. It also converts between std::string paths held as UTF-8 and std::filesystem
 * paths. cwd_guard sets the working directory for one scope and then restores it.
 */
#include "tests/support/scratch_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/file.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Copying the bytes into a u8string makes the path library read them as UTF-8.
fs::path utf8_path(const std::string &path) { return fs::path(std::u8string(path.begin(), path.end())); }

std::string utf8_string(const fs::path &path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

scratch_dir::scratch_dir() {
  // The process id separates test programs running at once, and this counter, shared by every
  // scratch_dir in the process, separates folders within one process. For example, the second
  // folder made by process 4242 is named t4242-1.
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path() / "tessarin-tests";
  fs::create_directories(base);
  for (;;) {
    const fs::path candidate = base / ("t" + std::to_string(platform::process_current_id()) + "-" +
                                       std::to_string(counter.fetch_add(1)));
    // create_directory returns false when the name already exists, for example if it was left over
    // from an earlier run, and then the loop tries the next number.
    if (fs::create_directory(candidate)) {
      root_ = utf8_string(candidate);
      return;
    }
  }
}

scratch_dir::~scratch_dir() {
  // Uses the error_code form, so a failed removal is ignored instead of throwing from a
  // destructor.
  std::error_code ignored;
  fs::remove_all(utf8_path(root_), ignored);
}

std::string scratch_dir::path(const std::string &name) const { return root_ + "/" + name; }

std::string scratch_dir::write(const std::string &name, const std::string &bytes) const {
  const std::string full = path(name);
  // trunc replaces any file already there, so the file holds exactly `bytes`.
  std::ofstream out(utf8_path(full), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

cwd_guard::cwd_guard(const std::string &path) {
  char buffer[4096];
  // If the current directory cannot be read, previous_ stays empty and the destructor leaves the
  // directory as the test set it.
  if (platform::cwd_get(buffer, sizeof buffer)) previous_ = buffer;
  platform::cwd_set(path.c_str());
}

cwd_guard::~cwd_guard() {
  if (!previous_.empty()) platform::cwd_set(previous_.c_str());
}
