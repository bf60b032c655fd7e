// The file fault hook's counting, the same on every platform; only ending
// the process differs (process_terminate_now).
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/process.h"

namespace platform {
namespace {

// 0 while the fault hook is off: one relaxed load per operation.
std::atomic<int> g_fault_mode{0};
std::atomic<std::uint64_t> g_fault_at{0};
std::atomic<std::uint64_t> g_fault_count{0};

}  // namespace

bool file_fault_strike(bool data) {
  const int mode = g_fault_mode.load(std::memory_order_relaxed);
  if (mode == 0) {
    return false;
  }
  const std::uint64_t count = g_fault_count.fetch_add(1) + 1;
  if (count < g_fault_at.load()) {
    return false;
  }
  if (mode == static_cast<int>(file_fault::kill)) {
    if (count == g_fault_at.load()) {
      process_terminate_now();
    }
    return false;
  }
  if (!data) {
    return false;
  }
  errno = ENOSPC;
  return true;
}

void file_fault_arm(file_fault mode, std::uint64_t at) {
  g_fault_count.store(0);
  g_fault_at.store(at);
  g_fault_mode.store(static_cast<int>(mode));
}

std::uint64_t file_fault_operations() { return g_fault_count.load(); }

std::size_t file_write(const void *data, std::size_t size, std::FILE *file) {
  if (file_fault_strike(true)) {
    return 0;
  }
  return std::fwrite(data, 1, size, file);
}

}  // namespace platform
