#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "n64_runtime/secure_memory.h"
#include "platform/memory_lock.h"

namespace {

bool is_empty(const tessarin_gb_runtime_secure_buffer &buffer) {
  return buffer.data == nullptr && buffer.size == 0 && !buffer.locked;
}

TEST(SecureZero, ZeroesExactlyTheRangeAndIgnoresNothing) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  tessarin_gb_runtime_secure_zero(bytes + 2, 4);
  const unsigned char expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
  tessarin_gb_runtime_secure_zero(nullptr, 4);
  tessarin_gb_runtime_secure_zero(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
}

TEST(SecureBuffer, InitRejectsBadArgumentsAndHandlesSizeZero) {
  tessarin_gb_runtime_secure_buffer buffer{};
  EXPECT_FALSE(tessarin_gb_runtime_secure_buffer_init(&buffer, 1048577, 0));
  EXPECT_TRUE(is_empty(buffer));
  EXPECT_FALSE(tessarin_gb_runtime_secure_buffer_init(&buffer, 16, 2));
  EXPECT_FALSE(tessarin_gb_runtime_secure_buffer_init(nullptr, 16, 0));
  EXPECT_FALSE(tessarin_gb_runtime_secure_buffer_init_copy(&buffer, nullptr, 4, 0));

  ASSERT_TRUE(tessarin_gb_runtime_secure_buffer_init(&buffer, 0, 0));
  EXPECT_TRUE(is_empty(buffer));
  ASSERT_TRUE(tessarin_gb_runtime_secure_buffer_init_copy(&buffer, nullptr, 0, 0));
  EXPECT_TRUE(is_empty(buffer));
  tessarin_gb_runtime_secure_buffer_release(&buffer);
  tessarin_gb_runtime_secure_buffer_release(nullptr);
  EXPECT_TRUE(is_empty(buffer));
}

TEST(SecureBuffer, HoldsZeroesOrACopyUntilClearedAndReleased) {
  tessarin_gb_runtime_secure_buffer buffer{};
  ASSERT_TRUE(tessarin_gb_runtime_secure_buffer_init(&buffer, 1048576, 0));
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 1048576u);
  for (std::size_t i = 0; i < buffer.size; i += 4099) {
    ASSERT_EQ(buffer.data[i], 0) << i;
  }
  tessarin_gb_runtime_secure_buffer_release(&buffer);
  EXPECT_TRUE(is_empty(buffer));

  const char source[] = "cartridge ram";
  ASSERT_TRUE(tessarin_gb_runtime_secure_buffer_init_copy(&buffer, source, sizeof(source), 0));
  EXPECT_EQ(buffer.size, sizeof(source));
  EXPECT_EQ(std::memcmp(buffer.data, source, sizeof(source)), 0);
  tessarin_gb_runtime_secure_buffer_clear(&buffer);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, sizeof(source));
  for (std::size_t i = 0; i < sizeof(source); ++i) {
    EXPECT_EQ(buffer.data[i], 0) << i;
  }
  tessarin_gb_runtime_secure_buffer_release(&buffer);
  EXPECT_TRUE(is_empty(buffer));
}

// Locked kilobytes of this process, or -1 where the system does not say.
long locked_kib() {
#ifdef _WIN32
  // Windows has no such count. Under Wine a /proc path is opened by the
  // wineserver, so /proc/self would be the server's, and Wine leaves the
  // Locked bit of QueryWorkingSetEx at 0 although VirtualLock does mlock.
  return -1;
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmLck:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
#endif
}

TEST(SecureBuffer, ReleasingOneLockedBufferKeepsTheOtherLocked) {
  const long locked_before = locked_kib();
  if (locked_before > 0) {
    GTEST_SKIP() << "memory is locked already, so the count shows nothing";
  }
  // Where the count cannot be seen, the pages themselves are checked.
  const bool observable = locked_before == 0;
  // Small buffers that a plain allocator would put on one page: unlocking
  // one must not unlock the other.
  tessarin_gb_runtime_secure_buffer first{};
  tessarin_gb_runtime_secure_buffer second{};
  if (!tessarin_gb_runtime_secure_buffer_init(&first, 100, 1)) {
    EXPECT_TRUE(is_empty(first)) << "a refused lock leaves the record empty";
    GTEST_SKIP() << "the system refuses to lock memory";
  }
  ASSERT_TRUE(first.locked);
  ASSERT_TRUE(tessarin_gb_runtime_secure_buffer_init(&second, 100, 1));
  ASSERT_TRUE(second.locked);
  // Locks are per page and not counted: each buffer needs pages of its own.
  const std::uintptr_t page = platform::memory_page_size();
  const auto first_page = reinterpret_cast<std::uintptr_t>(first.data) / page;
  const auto second_page = reinterpret_cast<std::uintptr_t>(second.data) / page;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.data) % page, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.data) % page, 0u);
  EXPECT_NE(first_page, second_page) << "both buffers share a page";
  if (observable) {
    EXPECT_GT(locked_kib(), 0);
  }
  tessarin_gb_runtime_secure_buffer_release(&first);
  if (observable) {
    EXPECT_GT(locked_kib(), 0) << "the second buffer lost its lock";
  }
  tessarin_gb_runtime_secure_buffer_release(&second);
  if (observable) {
    EXPECT_EQ(locked_kib(), 0);
  }
}

}  // namespace
