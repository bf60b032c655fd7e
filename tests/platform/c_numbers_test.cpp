#include "platform/c_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Each row: the text, the value Windows' 32-bit strtoul / strtol give, how
// many characters they read, and whether they report ERANGE. A negative
// overflow of strtoul is ULONG_MAX negated, 1: the clamp comes before the
// sign in the C runtime the programs link (msvcrt.dll).
struct row {
  const char *text;
  std::uint32_t unsigned_value;
  std::int32_t signed_value;
  std::size_t read;
  bool unsigned_range, signed_range;
};

constexpr row rows[] = {
    {"0", 0, 0, 1, false, false},
    {"  \t+42x", 42, 42, 6, false, false},
    {"-1", 4294967295u, -1, 2, false, false},
    {"-4294967295", 1, INT32_MIN, 11, false, true},
    {"4294967295", 4294967295u, INT32_MAX, 10, false, true},
    {"4294967296", 4294967295u, INT32_MAX, 10, true, true},
    {"-4294967296", 1, INT32_MIN, 11, true, true},
    {"2147483647", 2147483647u, INT32_MAX, 10, false, false},
    {"2147483648", 2147483648u, INT32_MAX, 10, false, true},
    {"-2147483648", 2147483648u, INT32_MIN, 11, false, false},
    {"-2147483649", 2147483647u, INT32_MIN, 11, false, true},
    {"000000000000000000000000000017", 17, 17, 30, false, false},
    {"99999999999999999999999999999", 4294967295u, INT32_MAX, 29, true, true},
    {"-99999999999999999999999999999", 1, INT32_MIN, 30, true, true},
    // No digits: nothing read, 0, errno untouched.
    {"", 0, 0, 0, false, false},
    {"-", 0, 0, 0, false, false},
    {" +x", 0, 0, 0, false, false},
    {"0x10", 0, 0, 1, false, false},
};

TEST(CNumbers, ThirtyTwoBitStrtoulAndStrtol) {
  for (const row &r : rows) {
    char *end = nullptr;
    errno = 0;
    EXPECT_EQ(platform::strtoul32(r.text, &end), r.unsigned_value) << '"' << r.text << '"';
    EXPECT_EQ(static_cast<std::size_t>(end - r.text), r.read) << '"' << r.text << '"';
    EXPECT_EQ(errno == ERANGE, r.unsigned_range) << '"' << r.text << '"';

    end = nullptr;
    errno = 0;
    EXPECT_EQ(platform::strtol32(r.text, &end), r.signed_value) << '"' << r.text << '"';
    EXPECT_EQ(static_cast<std::size_t>(end - r.text), r.read) << '"' << r.text << '"';
    EXPECT_EQ(errno == ERANGE, r.signed_range) << '"' << r.text << '"';

#ifdef _WIN32
    // Where long is 32 bits the C library itself must agree with the table.
    errno = 0;
    EXPECT_EQ(std::strtoul(r.text, nullptr, 10), r.unsigned_value) << '"' << r.text << '"';
    EXPECT_EQ(errno == ERANGE, r.unsigned_range) << '"' << r.text << '"';
    errno = 0;
    EXPECT_EQ(std::strtol(r.text, nullptr, 10), r.signed_value) << '"' << r.text << '"';
    EXPECT_EQ(errno == ERANGE, r.signed_range) << '"' << r.text << '"';
#endif
  }
  // A null end pointer is allowed.
  EXPECT_EQ(platform::strtoul32("12", nullptr), 12u);
  EXPECT_EQ(platform::strtol32("-12", nullptr), -12);
}

}  // namespace
