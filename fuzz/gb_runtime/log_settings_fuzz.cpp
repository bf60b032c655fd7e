// The log settings reader on any file content, checked against a plain
// model of its rules: 127-byte pieces, trimming, comments, "enabled" and
// "log" keys, the last one winning.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gb_runtime/log_util.h"

namespace {

std::string trimmed(const std::string &text) {
  std::size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) {
    ++first;
  }
  std::size_t last = text.size();
  while (last > first && std::string(" \t\r\n").find(text[last - 1]) != std::string::npos) {
    --last;
  }
  return text.substr(first, last - first);
}

bool model(const std::uint8_t *data, std::size_t size) {
  bool enabled = false;
  std::size_t at = 0;
  while (at < size) {
    // One fgets piece: up to 127 bytes, ending after a line feed.
    std::size_t end = at;
    while (end < size && end - at < 127) {
      if (data[end++] == '\n') {
        break;
      }
    }
    std::string piece(reinterpret_cast<const char *>(data + at), end - at);
    at = end;
    piece = trimmed(piece.c_str());
    if (piece.empty() || piece[0] == '#') {
      continue;
    }
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string key = trimmed(piece.substr(0, equals));
    const std::string value = trimmed(piece.substr(equals + 1));
    if (key == "enabled" || key == "log") {
      enabled = value == "1" || value == "on" || value == "ON" || value == "true" || value == "TRUE" ||
                value == "yes" || value == "YES";
    }
  }
  return enabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::FILE *file = fmemopen(const_cast<std::uint8_t *>(data), size, "r");
  if (file == nullptr) {
    return 0;
  }
  const bool enabled = tessarin_gb_runtime_log_settings_read(file);
  std::fclose(file);
  if (enabled != model(data, size)) {
    std::abort();
  }
  return 0;
}
