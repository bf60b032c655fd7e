// Key-map SPEC text and the input plugin's mapping strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "n64_runtime/keymap.h"

namespace {

using binding = tessarin_n64_runtime_binding;
using keymap = tessarin_n64_runtime_keymap;

// The text the defaults must format to: device -1, then 18 comma-separated kind:code:value
// entries, one for each binding in order.
constexpr char default_spec[] =
    "-1|1:7:0,1:4:0,1:26:0,1:22:0,1:40:0,1:29:0,1:224:0,1:225:0,1:15:0,1:13:0,1:12:0,1:14:0,1:6:0,1:27:0,1:79:0,"
    "1:80:0,1:82:0,1:81:0";

// A map whose every byte differs from anything a parse writes.
keymap junk_map() {
  // Both sides of every byte comparison start from this fill, so padding bytes match and any field
  // a call fails to write stays 0x5a and breaks the comparison.
  keymap map;
  std::memset(&map, 0x5a, sizeof(map));
  return map;
}

std::string format(const keymap &map, std::size_t size = 512) {
  // Prefilled with 0x7f so that, if format wrote no terminator, c_str() would run on through the
  // fill and the result would end in 0x7f bytes instead of matching.
  std::string buf(size, '\x7f');
  tessarin_n64_runtime_keymap_format(&map, buf.data(), size);
  return std::string(buf.c_str());
}

// "DEVICE|" followed by `count` copies of `entry` joined by ",".
std::string spec_of(const std::string &device, const std::string &entry, int count) {
  std::string spec = device + "|";
  // Only the first copy goes without a comma: spec_of("3", "a", 2) gives "3|a,a", and a count of 0
  // leaves just "3|".
  for (int i = 0; i < count; ++i) spec += (i == 0 ? "" : ",") + entry;
  return spec;
}

// Byte-wise, padding included, so it is only meaningful for maps that both began as junk_map().
bool same(const keymap &a, const keymap &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(KeymapSpec, DefaultMapFormatsToTheDocumentedTextAndParsesBack) {
  keymap defaults = junk_map();
  // The defaults are written over junk, so the checks below also show that every byte is set by
  // the call and none is left from before.
  tessarin_n64_runtime_keymap_defaults(&defaults);
  EXPECT_EQ(defaults.device, -1);
  EXPECT_EQ(format(defaults), default_spec);

  keymap parsed = junk_map();
  // Parsing the same text from another junk start must reach the very bytes the defaults call
  // wrote.
  ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(default_spec, &parsed));
  EXPECT_TRUE(same(parsed, defaults));
}

TEST(KeymapSpec, ParsedMapsFormatBackToTheirCanonicalText) {
  struct row {
    std::string input;
    std::string canonical;
  };
  // Nine entries, so two copies give the 18 a spec needs.
  const std::string joy_entries = "2:1:0,3:0:-1,4:0:1,4:2:8,3:5:1,0:0:0,1:45:0,2:15:0,4:1:2";
  const row rows[] = {
      {"0|" + joy_entries + "," + joy_entries, "0|" + joy_entries + "," + joy_entries},
      {spec_of("3", "4:65535:-128", 18), spec_of("3", "4:65535:-128", 18)},
      {spec_of("-1", "0:0:128", 18), spec_of("-1", "0:0:128", 18)},
      // strtol's leading blanks, signs and zeros are read but not kept.
      {spec_of(" +007", "+1:\t0026:-0", 18), spec_of("7", "1:26:0", 18)},
      {spec_of("\n-2", " 2: 3: 0", 18), spec_of("-2", "2:3:0", 18)},
      // The device is not range-checked; beyond 32 bits it saturates.
      {spec_of("99999999999", "1:4:0", 18), spec_of("2147483647", "1:4:0", 18)},
      {spec_of("-99999999999", "1:4:0", 18), spec_of("-2147483648", "1:4:0", 18)},
  };
  // Each input must format to its canonical text, and that text must parse back to the same bytes,
  // so parse and format agree in both directions.
  for (const row &r : rows) {
    SCOPED_TRACE(r.input);
    keymap map = junk_map();
    ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(r.input.c_str(), &map));
    EXPECT_EQ(format(map), r.canonical);
    keymap again = junk_map();
    ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(r.canonical.c_str(), &again));
    EXPECT_TRUE(same(map, again));
  }

  keymap map{};
  // Entries fill bindings in order: bindings[1] is the second entry "3:0:-1", and bindings[17] is
  // the ninth entry of the second copy, "4:1:2".
  ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(("5|" + joy_entries + "," + joy_entries).c_str(), &map));
  EXPECT_EQ(map.device, 5);
  EXPECT_EQ(map.bindings[1].kind, 3);
  EXPECT_EQ(map.bindings[1].code, 0);
  EXPECT_EQ(map.bindings[1].value, -1);
  EXPECT_EQ(map.bindings[17].kind, 4);
  EXPECT_EQ(map.bindings[17].code, 1);
  EXPECT_EQ(map.bindings[17].value, 2);
}

// The rows show the rules: exactly 18 entries; nothing after the last one, not even a blank,
// newline or comma; a non-empty decimal device ended by '|'; exactly three decimal fields per
// entry split by ':'; kind 0 to 4, code 0 to 65535, value -128 to 128. The last row puts its bad
// entry first, so a bad entry anywhere fails the whole text.
TEST(KeymapSpec, RejectsEveryMalformedText) {
  const std::string ok = "1:4:0";
  const std::string rows[] = {
      "",
      "-1",
      "-1|",
      spec_of("-1", ok, 17),
      spec_of("-1", ok, 19),
      spec_of("-1", ok, 18) + "\n",
      spec_of("-1", ok, 18) + " ",
      spec_of("-1", ok, 18) + ",",
      spec_of("-1", ok, 17) + ",",
      spec_of("", ok, 18),
      spec_of("+", ok, 18),
      spec_of("1x", ok, 18),
      "-1," + spec_of("", ok, 18).substr(1),
      spec_of("-1", "1:4", 18),
      spec_of("-1", "1:4:0:0", 18),
      spec_of("-1", "1::0", 18),
      spec_of("-1", ":4:0", 18),
      spec_of("-1", "1:4:", 18),
      spec_of("-1", "1;4;0", 18),
      spec_of("-1", "0x1:4:0", 18),
      spec_of("-1", ok, 17) + ",5:0:0",
      spec_of("-1", ok, 17) + ",-1:0:0",
      spec_of("-1", ok, 17) + ",1:65536:0",
      spec_of("-1", ok, 17) + ",1:-1:0",
      spec_of("-1", ok, 17) + ",1:4:129",
      spec_of("-1", ok, 17) + ",1:4:-129",
      spec_of("-1", ok, 17) + ",1:4:99999999999",
      spec_of("-1", "5:0:0", 1) + "," + spec_of("", ok, 17).substr(1),
  };
  for (const std::string &spec : rows) {
    SCOPED_TRACE(spec);
    keymap map{};
    EXPECT_FALSE(tessarin_n64_runtime_keymap_parse(spec.c_str(), &map));
  }
  keymap map{};
  // A null text and a null map both make parse return false.
  EXPECT_FALSE(tessarin_n64_runtime_keymap_parse(nullptr, &map));
  EXPECT_FALSE(tessarin_n64_runtime_keymap_parse(default_spec, nullptr));
}

// Each bound itself is accepted: value 128 and -128, code 65535 and kind 0. One step past each is
// rejected in the test above.
TEST(KeymapSpec, LimitsAreInclusive) {
  const std::string rows[] = {
      spec_of("-1", "1:4:128", 18),
      spec_of("-1", "1:4:-128", 18),
      spec_of("-1", "4:65535:0", 18),
      spec_of("-1", "0:0:0", 18),
  };
  for (const std::string &spec : rows) {
    SCOPED_TRACE(spec);
    keymap map{};
    EXPECT_TRUE(tessarin_n64_runtime_keymap_parse(spec.c_str(), &map));
  }
}

TEST(KeymapSpec, TheLongestTextFitsTheConfigurationBuffer) {
  keymap map{};
  // The device saturates to -2147483648, 11 characters. With 18 entries of 12 characters and 17
  // commas, the text is 11 + 1 + 216 + 17 = 245 characters, and that must equal spec_max.
  ASSERT_TRUE(tessarin_n64_runtime_keymap_parse(spec_of("-99999999999", "4:65535:-128", 18).c_str(), &map));
  EXPECT_EQ(format(map).size(), tessarin_n64_runtime_keymap_spec_max);
}

TEST(KeymapSpec, ShortBuffersGetTheCutTextAndNothingBeyond) {
  keymap map{};
  tessarin_n64_runtime_keymap_defaults(&map);
  map.device = 12;
  // A device and a binding that differ from the defaults, so the text differs from default_spec.
  map.bindings[3] = {3, 2, -1};
  const std::string full = format(map);
  // Sizes run from 1 to one past the full length. Each must give the first size - 1 characters and
  // a terminator, as snprintf does.
  for (std::size_t size = 1; size <= full.size() + 1; ++size) {
    SCOPED_TRACE(size);
    std::string buf(size + 8, '\x7f');
    tessarin_n64_runtime_keymap_format(&map, buf.data(), size);
    EXPECT_EQ(std::string(buf.c_str()), full.substr(0, size - 1));
    // The 8 guard bytes past size show that nothing is written beyond the buffer.
    EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
  }
  char untouched[4] = {'x', 'y', 'z', '\0'};
  // A size of 0 and a null map must both leave the buffer as it was.
  tessarin_n64_runtime_keymap_format(&map, untouched, 0);
  tessarin_n64_runtime_keymap_format(nullptr, untouched, sizeof(untouched));
  EXPECT_STREQ(untouched, "xyz");
}

std::string button(binding b) {
  char buf[128];
  // "stale" is there so that a call writing nothing cannot pass as the empty string that the
  // kind-0 and kind-7 rows expect.
  std::strcpy(buf, "stale");
  tessarin_n64_runtime_keymap_mupen_button(&b, buf, sizeof(buf));
  return buf;
}

TEST(MupenStrings, ButtonStringPerKind) {
  struct row {
    binding b;
    const char *text;
  };
  // Kind 1 is a scancode and kind 2 a button. Kind 3 is an axis with sign '-' for a negative value
  // and '+' for 0 or above. Kind 4 is a hat whose value 1, 2, 4 or 8 names UP, RIGHT, DOWN or
  // LEFT, and value 3 gives RIGHT. Kinds 0 and 7 give empty text.
  const row rows[] = {
      {{1, 7, 0}, "scancode(7)"},   {{2, 1, 0}, "button(1)"},     {{3, 0, -1}, "axis(0-)"},
      {{3, 4, 1}, "axis(4+)"},      {{3, 4, 0}, "axis(4+)"},      {{4, 0, 1}, "hat(0 UP)"},
      {{4, 1, 2}, "hat(1 RIGHT)"},  {{4, 0, 4}, "hat(0 DOWN)"},   {{4, 2, 8}, "hat(2 LEFT)"},
      {{4, 0, 3}, "hat(0 RIGHT)"},  {{0, 0, 0}, ""},              {{7, 3, 0}, ""},
  };
  for (const row &r : rows) EXPECT_EQ(button(r.b), r.text) << r.b.kind << ":" << r.b.code << ":" << r.b.value;

  char small[6];
  const binding key{1, 224, 0};
  // Six bytes hold five characters and the terminator.
  tessarin_n64_runtime_keymap_mupen_button(&key, small, sizeof(small));
  EXPECT_STREQ(small, "scanc");
}

std::string axis(binding negative, binding positive, std::size_t size = 128) {
  std::string buf(size + 8, '\x7f');
  // The 's' fill shows a call that left the buffer alone, and the 8 guard bytes past size catch
  // writes beyond it. The size must be at least 1.
  std::memset(buf.data(), 's', size - 1);
  buf[size - 1] = '\0';
  tessarin_n64_runtime_keymap_mupen_axis(&negative, &positive, buf.data(), size);
  EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
  return std::string(buf.c_str());
}

TEST(MupenStrings, AxisStringCombinesBothDirections) {
  struct row {
    binding negative;
    binding positive;
    const char *text;
  };
  // Two bindings of one kind share a term, negative side first. With mixed kinds each gets its own
  // term, scancode first, and the side it lacks is written as -1. Hat directions join only on the
  // same hat index, and a hat paired with another kind drops out.
  const row rows[] = {
      {{1, 80, 0}, {1, 79, 0}, "scancode(80,79)"},
      {{1, 80, 0}, {3, 0, 1}, "scancode(80,-1) axis(-1+,0+)"},
      {{3, 1, -1}, {3, 1, 1}, "axis(1-,1+)"},
      {{0, 0, 0}, {0, 0, 0}, ""},
      {{2, 4, 0}, {2, 5, 0}, "button(4,5)"},
      {{2, 4, 0}, {1, 9, 0}, "scancode(-1,9) button(4,-1)"},
      // A non-axis direction still lends its value's sign.
      {{3, 2, 1}, {1, 9, -1}, "scancode(-1,9) axis(2+,-1-)"},
      {{4, 0, 8}, {4, 0, 2}, "hat(0 LEFT RIGHT)"},
      {{4, 0, 1}, {4, 0, 4}, "hat(0 UP DOWN)"},
      {{4, 0, 8}, {4, 1, 2}, ""},
      {{4, 0, 8}, {1, 79, 0}, "scancode(-1,79)"},
      {{4, 0, 8}, {3, 0, 1}, "axis(-1+,0+)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(axis(r.negative, r.positive), r.text);
  }
}

TEST(MupenStrings, AxisStringStopsAtTheFirstTermThatDoesNotFit) {
  const binding key{1, 80, 0};
  const binding stick{3, 0, 1};
  // "scancode(80,-1) " is 16 bytes: with 17 it fits but the axis term does
  // not, and its blank stays.
  EXPECT_EQ(axis(key, stick, 17), "scancode(80,-1) ");
  EXPECT_EQ(axis(key, stick, 16), "scancode(80,-1)");
  // Size 5 keeps the first four characters of the first term.
  EXPECT_EQ(axis(key, stick, 5), "scan");
  EXPECT_EQ(axis(key, stick, 1), "");

  char untouched[] = "keep";
  // A size of 0, or a null binding on either side, leaves the buffer untouched.
  tessarin_n64_runtime_keymap_mupen_axis(&key, &stick, untouched, 0);
  tessarin_n64_runtime_keymap_mupen_axis(nullptr, &stick, untouched, sizeof(untouched));
  tessarin_n64_runtime_keymap_mupen_axis(&key, nullptr, untouched, sizeof(untouched));
  EXPECT_STREQ(untouched, "keep");
}

}  // namespace
