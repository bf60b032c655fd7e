// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

// A UTF-8 path as the standard library needs it: on Windows a narrow
// string would be read in the ANSI code page.
std::filesystem::path utf8_path(const std::string &path);

// A path in UTF-8 with forward slashes.
std::string utf8_string(const std::filesystem::path &path);

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &root() const { return root_; }
  // root + "/" + name
  std::string path(const std::string &name) const;
  // Writes `bytes` to root/name and returns the full path.
  std::string write(const std::string &name, const std::string &bytes) const;

 private:
  std::string root_;
};

// Makes `path` the current directory for its lifetime (children inherit it).
class cwd_guard {
 public:
  explicit cwd_guard(const std::string &path);
  ~cwd_guard();
  cwd_guard(const cwd_guard &) = delete;
  cwd_guard &operator=(const cwd_guard &) = delete;

 private:
  std::string previous_;
};
