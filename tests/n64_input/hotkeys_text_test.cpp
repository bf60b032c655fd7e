// Hotkey SPEC text and the core's joystick mapping strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "n64_runtime/hotkeys.h"

namespace {

using hotkey = tessarin_n64_runtime_hotkey;
using hotkeys = tessarin_n64_runtime_hotkeys;

// The 0x5a fill marks any field a function under test leaves unwritten. The round-trip checks
// start both sides from it, so bytes outside the fields compare equal as well.
hotkeys junk_set() {
  hotkeys set;
  std::memset(&set, 0x5a, sizeof(set));
  return set;
}

// The buffer is filled with non-zero 0x7f bytes, so the returned string ends only where format
// wrote a terminating zero. 640 bytes is more than the longest text needs.
std::string format(const hotkeys &set, std::size_t size = 640) {
  std::string buf(size, '\x7f');
  tessarin_n64_runtime_hotkeys_format(&set, buf.data(), size);
  return std::string(buf.c_str());
}

// Joins `count` copies with commas and adds no trailing comma.
std::string repeat(const std::string &entry, int count) {
  std::string spec;
  for (int i = 0; i < count; ++i) spec += (i == 0 ? "" : ",") + entry;
  return spec;
}

// 27 default entries with entry `index` replaced.
std::string with_entry(int index, const std::string &entry) {
  // "0:0:0:-1" is the text of the default entry: kind, code, value and joystick, with joystick -1.
  std::string spec;
  for (int i = 0; i < 27; ++i) spec += (i == 0 ? "" : ",") + (i == index ? entry : std::string("0:0:0:-1"));
  return spec;
}

bool same(const hotkeys &a, const hotkeys &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(HotkeysSpec, DefaultSetIsAllUnassignedAndRoundTrips) {
  // Starting from the junk fill shows that defaults writes all four fields of every one of the 27
  // entries.
  hotkeys defaults = junk_set();
  tessarin_n64_runtime_hotkeys_defaults(&defaults);
  for (const hotkey &h : defaults.hotkeys) {
    EXPECT_EQ(h.kind, 0);
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.value, 0);
    EXPECT_EQ(h.joystick, -1);
  }
  const std::string text = format(defaults);
  EXPECT_EQ(text, repeat("0:0:0:-1", 27));
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 26);

  hotkeys parsed = junk_set();
  ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(text.c_str(), &parsed));
  EXPECT_TRUE(same(parsed, defaults));
}

// Each row parses the input, formats it, and checks that the canonical text parses back to a
// byte-identical set. The last row shows that spaces, tabs, plus signs, leading zeros and -0 are
// accepted and normalised away, so " +2:\t007:-0: 03" becomes "2:7:0:3".
TEST(HotkeysSpec, ParsedSetsFormatBackToTheirCanonicalText) {
  struct row {
    std::string input;
    std::string canonical;
  };
  const row rows[] = {
      {with_entry(8, "1:69:0:-1"), with_entry(8, "1:69:0:-1")},
      {with_entry(8, "2:3:0:0"), with_entry(8, "2:3:0:0")},
      {with_entry(0, "3:2:-1:1"), with_entry(0, "3:2:-1:1")},
      {with_entry(26, "4:0:8:255"), with_entry(26, "4:0:8:255")},
      {repeat("4:65535:-128:255", 27), repeat("4:65535:-128:255", 27)},
      {repeat("0:0:128:-1", 27), repeat("0:0:128:-1", 27)},
      {with_entry(5, " +2:\t007:-0: 03"), with_entry(5, "2:7:0:3")},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.input);
    hotkeys set = junk_set();
    ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(r.input.c_str(), &set));
    EXPECT_EQ(format(set), r.canonical);
    hotkeys again = junk_set();
    ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(r.canonical.c_str(), &again));
    EXPECT_TRUE(same(set, again));
  }

  // The entry written at position 8 is read back through the screenshot index, so this also
  // requires that index to equal 8 and its core name to be "Screenshot".
  hotkeys set{};
  ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(with_entry(8, "3:2:-1:1").c_str(), &set));
  const hotkey &screenshot = set.hotkeys[tessarin_n64_runtime_hotkey_screenshot];
  EXPECT_EQ(screenshot.kind, 3);
  EXPECT_EQ(screenshot.code, 2);
  EXPECT_EQ(screenshot.value, -1);
  EXPECT_EQ(screenshot.joystick, 1);
  EXPECT_STREQ(tessarin_n64_runtime_hotkey_core_names[tessarin_n64_runtime_hotkey_screenshot], "Screenshot");
}

TEST(HotkeysSpec, RejectsEveryMalformedText) {
  // Rejected forms include 26 or 28 entries, a trailing newline or comma, a prefix, three or five
  // fields, an empty or sign-only field, a decimal, and an overflowing number. Field ranges also
  // apply: kind 0..4, code 0..65535, value -128..128 and joystick -1..255.
  const std::string rows[] = {
      "",
      repeat("0:0:0:-1", 26),
      repeat("0:0:0:-1", 28),
      repeat("0:0:0:-1", 27) + "\n",
      repeat("0:0:0:-1", 27) + ",",
      repeat("0:0:0:-1", 26) + ",",
      "-1|" + repeat("0:0:0:-1", 27),
      with_entry(3, "0:0:0"),
      with_entry(3, "0:0:0:-1:0"),
      with_entry(3, "0:0::-1"),
      with_entry(3, "0:0:0:"),
      with_entry(3, "0:0:0:+"),
      with_entry(26, "0:0:0:-2"),
      with_entry(26, "0:0:0:256"),
      with_entry(26, "0:0:129:-1"),
      with_entry(26, "0:0:-129:-1"),
      with_entry(26, "5:0:0:-1"),
      with_entry(26, "-1:0:0:-1"),
      with_entry(26, "1:65536:0:-1"),
      with_entry(26, "1:-1:0:-1"),
      with_entry(26, "1:4:0:99999999999"),
      with_entry(0, "1.0:4:0:-1"),
  };
  for (const std::string &spec : rows) {
    SCOPED_TRACE(spec);
    hotkeys set{};
    EXPECT_FALSE(tessarin_n64_runtime_hotkeys_parse(spec.c_str(), &set));
  }
  hotkeys set{};
  EXPECT_FALSE(tessarin_n64_runtime_hotkeys_parse(nullptr, &set));
  EXPECT_FALSE(tessarin_n64_runtime_hotkeys_parse(repeat("0:0:0:-1", 27).c_str(), nullptr));
}

// Both ends of the joystick range and of the value range parse.
TEST(HotkeysSpec, JoystickLimitsAreInclusive) {
  for (const char *entry : {"2:0:0:-1", "2:0:0:255", "3:0:128:0", "3:0:-128:0"}) {
    hotkeys set{};
    EXPECT_TRUE(tessarin_n64_runtime_hotkeys_parse(with_entry(13, entry).c_str(), &set)) << entry;
  }
}

TEST(HotkeysSpec, TheLongestTextFitsAndShortBuffersGetTheCutText) {
  hotkeys longest{};
  ASSERT_TRUE(tessarin_n64_runtime_hotkeys_parse(repeat("4:65535:-128:255", 27).c_str(), &longest));
  // The longest entry "4:65535:-128:255" is 16 characters. So 27 entries plus 26 commas give 458,
  // which spec_max must equal.
  EXPECT_EQ(format(longest).size(), tessarin_n64_runtime_hotkeys_spec_max);

  hotkeys set{};
  tessarin_n64_runtime_hotkeys_defaults(&set);
  set.hotkeys[2] = {2, 11, 0, 1};
  const std::string full = format(set);
  // For every size from 1 to one past the full length, format writes the first size-1 characters
  // plus a terminator and never touches the eight guard bytes after the buffer. Size 1 gives an
  // empty string.
  for (std::size_t size = 1; size <= full.size() + 1; ++size) {
    SCOPED_TRACE(size);
    std::string buf(size + 8, '\x7f');
    tessarin_n64_runtime_hotkeys_format(&set, buf.data(), size);
    EXPECT_EQ(std::string(buf.c_str()), full.substr(0, size - 1));
    EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
  }
  // A zero size or a null set leaves the buffer completely untouched.
  char untouched[] = "keep";
  tessarin_n64_runtime_hotkeys_format(&set, untouched, 0);
  tessarin_n64_runtime_hotkeys_format(nullptr, untouched, sizeof(untouched));
  EXPECT_STREQ(untouched, "keep");
}

TEST(HotkeyJoyMapping, FollowsTheCoreJoystickSyntax) {
  struct row {
    hotkey h;
    const char *text;
  };
  // An axis becomes J<joystick>A<code> followed by a sign, where value 0 counts as "+". A hat
  // becomes J<joystick>H<code>V<value> and a button becomes J<joystick>B<code>. Joystick -1, the
  // keyboard kind, kind 0 and an unknown kind all give empty text.
  const row rows[] = {
      {{3, 2, -1, 1}, "J1A2-"}, {{3, 2, 1, 1}, "J1A2+"}, {{3, 2, 0, 1}, "J1A2+"},
      {{4, 0, 8, 0}, "J0H0V8"}, {{4, 1, 1, 2}, "J2H1V1"}, {{2, 3, 0, 0}, "J0B3"},
      {{2, 3, 0, -1}, ""},      {{3, 2, 1, -1}, ""},      {{1, 69, 0, -1}, ""},
      {{1, 69, 0, 0}, ""},      {{0, 0, 0, -1}, ""},      {{9, 1, 0, 0}, ""},
  };
  for (const row &r : rows) {
    char buf[64];
    std::strcpy(buf, "stale");
    tessarin_n64_runtime_hotkey_joy_mapping(&r.h, buf, sizeof(buf));
    EXPECT_STREQ(buf, r.text) << r.h.kind << ":" << r.h.code << ":" << r.h.value << ":" << r.h.joystick;
  }
  // A null hotkey blanks the buffer, while size 0 leaves it as it was.
  char buf[8] = "stale";
  tessarin_n64_runtime_hotkey_joy_mapping(nullptr, buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "keep");
  const hotkey button{2, 3, 0, 0};
  tessarin_n64_runtime_hotkey_joy_mapping(&button, buf, 0);
  EXPECT_STREQ(buf, "keep");
}

}  // namespace
