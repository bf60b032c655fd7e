// Writes the client's 28-byte controller-state record, as the client does.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/scratch_dir.h"

// A record with `state`, stamped `time_ms`, written as `name` in `scratch`;
// returns its path.
inline std::string write_remote_record(const scratch_dir &scratch, const std::string &name, std::uint64_t state,
                                       std::uint64_t time_ms) {
  std::string bytes = std::string("S64C", 4);
  bytes += std::string("\x01\x00\x00\x00", 4);
  bytes += std::string("\x2A\x00\x00\x00", 4);  // any word but 0
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((time_ms >> shift) & 0xFFu);
  }
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((state >> shift) & 0xFFu);
  }
  return scratch.write(name, bytes);
}
