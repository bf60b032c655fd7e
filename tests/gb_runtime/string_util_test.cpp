/*
 * Checks tessarin_gb_runtime_copy_text: it returns true when the source and its terminator fit in
 * size, otherwise copies what fits, still terminates, and returns false; a zero size or a null
 * pointer returns false and leaves the target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gb_runtime/string_util.h"

namespace {

TEST(CopyText, FitsCutsAndRefuses) {
  struct row {
    const char *source;
    std::size_t size;
    bool fits;
    const char *expected;
  };
  const row rows[] = {
      {"abc", 4, true, "abc"},  {"abc", 8, true, "abc"}, {"", 1, true, ""},
      {"abcd", 4, false, "abc"}, {"abc", 1, false, ""},
  };
  for (const row &r : rows) {
    char buffer[16];
    // The 'x' fill shows any write past size: "abcd" into 4 leaves "abc" and a terminator in bytes
    // 0 to 3, and byte 4 must stay 'x'.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(tessarin_gb_runtime_copy_text(buffer, r.size, r.source), r.fits) << r.source << " into " << r.size;
    EXPECT_STREQ(buffer, r.expected);
    EXPECT_EQ(buffer[r.size], 'x') << "wrote past the buffer";  // nothing beyond size
  }
  char untouched[4] = {'q', 'q', 'q', '\0'};
  EXPECT_FALSE(tessarin_gb_runtime_copy_text(untouched, 0, "a"));
  EXPECT_FALSE(tessarin_gb_runtime_copy_text(untouched, sizeof(untouched), nullptr));
  EXPECT_FALSE(tessarin_gb_runtime_copy_text(nullptr, 4, "a"));
  EXPECT_STREQ(untouched, "qqq");
}

}  // namespace
