// Key codes, their names and binding-list texts. Unscoped only: scoped names
// fill a process-wide table and have their own test program.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gb_runtime/key_config.h"

namespace {

using codes = std::array<std::int32_t, 8>;

// Checks the naming side of the key_config module without any device: codes to names and back, the
// builders for controller and joystick codes, the ring of name buffers, and eight-code binding
// lists turned into comma-separated text and parsed back. Keyboard bindings are SDL keycodes,
// while controller and joystick inputs are negative codes in blocks of a thousand. For example,
// JOY_HAT_3_LEFT is -106000 - (3*4 + 3) = -106015, with up, down and left at offsets 0, 2 and 3
// within a hat. name_of, code_of and describe are thin wrappers over the module.
std::string name_of(std::int32_t code) {
  const char *name = tessarin_gb_runtime_key_config_key_name(code);
  return name != nullptr ? name : "(null)";
}

std::int32_t code_of(const char *name) { return tessarin_gb_runtime_key_config_key_from_name(name); }

std::string describe(const codes &list) {
  char text[1024];
  // The returned length must equal what was written when the text fits in the 1024-byte buffer.
  const int length = tessarin_gb_runtime_key_config_describe(list.data(), text, sizeof text);
  EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
  return text;
}

TEST(KeyNames, ControllerAndSpecialNames) {
  struct row {
    std::int32_t code;
    const char *name;
  };
  const row rows[] = {
      {-100000, "PAD_A"},          {-100005, "PAD_GUIDE"},       {-100014, "PAD_DPAD_RIGHT"},
      {-101004, "PAD_LT_POS"},     {-102001, "PAD_LY_NEG"},      {-101005, "PAD_RT_POS"},
      {-103000, "JOY_BUTTON_0"},   {-103127, "JOY_BUTTON_127"},  {-104031, "JOY_AXIS_31_POS"},
      {-105000, "JOY_AXIS_0_NEG"}, {-106000, "JOY_HAT_0_UP"},    {-106015, "JOY_HAT_3_LEFT"},
      {-106063, "JOY_HAT_15_LEFT"}, {0x400000E5, "RSHIFT"},      {0x0D, "RETURN"},
      {SDLK_UP, "Up"},             {SDLK_ESCAPE, "Escape"},      {SDLK_z, "Z"},
      {SDLK_SPACE, "Space"},       {SDLK_LSHIFT, "Left Shift"},  {SDLK_KP_ENTER, "Keypad Enter"},
      // SDL calls these "," and "Keypad ,", which would split a list.
      {SDLK_COMMA, "COMMA"},       {SDLK_KP_COMMA, "KEYPAD COMMA"},
  };
  for (const row &r : rows) {
    // Each row must hold both ways: the name of the code, and the code read back from that name.
    EXPECT_EQ(name_of(r.code), r.name) << r.code;
    EXPECT_EQ(code_of(r.name), r.code) << r.name;
  }
  // Codes without a name of their own fall through to whatever SDL makes of
  // the number (nothing, for these).
  for (std::int32_t code : {-100015, -100020, -101006, -103128, -106064, -2000000, 0}) {
    EXPECT_EQ(name_of(code), SDL_GetKeyName(code)) << code;
  }
}

TEST(KeyNames, EveryKeyOfSdlsTablesSurvivesABindingList) {
  // Every key SDL names, bound in lists of eight, is described and read back.
  std::vector<std::int32_t> keys;
  // Scancode 0 is skipped. Every named scancode's name must be accepted as a key name, and more
  // than 200 of them must exist.
  for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const std::string sdl_name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    if (!sdl_name.empty()) {
      const std::int32_t code = code_of(sdl_name.c_str());
      ASSERT_NE(code, 0) << sdl_name;
      keys.push_back(code);
    }
  }
  ASSERT_GT(keys.size(), 200U);
  for (std::size_t first = 0; first < keys.size(); first += 8) {
    codes list{};
    for (std::size_t i = 0; i < 8; ++i) {
      // The last group wraps around to the start, so every key ends up in some list of exactly
      // eight.
      list[i] = keys[(first + i) % keys.size()];
    }
    const std::string text = describe(list);
    codes parsed{};
    // parse returns 0 on success, and the parsed list must equal the one described.
    ASSERT_EQ(tessarin_gb_runtime_key_config_parse(parsed.data(), text.c_str()), 0) << text;
    EXPECT_EQ(parsed, list) << text;
  }
}

TEST(KeyNames, EveryControllerCodeRoundTrips) {
  // The blocks are the 15 controller buttons, 6 axes on each side, 128 joystick buttons, 32
  // joystick axes on each side, and 16 hats with 4 directions each.
  const std::pair<std::int32_t, std::int32_t> ranges[] = {
      {-100014, -100000}, {-101005, -101000}, {-102005, -102000}, {-103127, -103000},
      {-104031, -104000}, {-105031, -105000}, {-106063, -106000},
  };
  for (const auto &[low, high] : ranges) {
    for (std::int32_t code = low; code <= high; ++code) {
      EXPECT_TRUE(tessarin_gb_runtime_key_config_is_controller_code(code)) << code;
      // Every code in these ranges must name itself in a form that parses back to the same code.
      EXPECT_EQ(code_of(name_of(code).c_str()), code) << name_of(code);
    }
  }
}

TEST(KeyNames, FromNameRules) {
  struct row {
    const char *name;
    std::int32_t code;
  };
  // Aliases like RIGHTSHIFT and ENTER map to SDL's keys. SDL's own names are read
  // case-insensitively, but the module's names must match case exactly. A number may carry a
  // leading + or space, but no trailing text, no sign, no overflow, and at most 15 digits.
  const row rows[] = {
      {"RIGHTSHIFT", 0x400000E5}, {"ENTER", 0x0D},          {"UP", SDLK_UP},
      {"DOWN", SDLK_DOWN},        {"LEFT", SDLK_LEFT},      {"RIGHT", SDLK_RIGHT},
      {"z", SDLK_z},              {"Z", SDLK_z},            {"left shift", SDLK_LSHIFT},
      {"JOY_BUTTON_127", -103127}, {"JOY_BUTTON_128", 0},   {"JOY_BUTTON_+5", -103005},
      {"JOY_BUTTON_ 7", -103007}, {"JOY_BUTTON_-1", 0},     {"JOY_BUTTON_", 0},
      {"JOY_BUTTON_5x", 0},       {"JOY_BUTTON_100001", 0}, {"JOY_AXIS_31_NEG", -105031},
      {"JOY_AXIS_32_POS", 0},     {"JOY_AXIS__POS", 0},     {"JOY_AXIS_1_NEG_POS", 0},
      {"JOY_AXIS_1_POS_", 0},     {"JOY_AXIS_0000000000000001_POS", 0},
      {"JOY_AXIS_000000000000001_POS", -104001},          {"JOY_HAT_3_LEFT", -106015},
      {"JOY_HAT_15_DOWN", -106062}, {"JOY_HAT_16_UP", 0},   {"JOY_HAT_3_left", 0},
      {"JOY_HAT__UP", 0},         {"JOY_HAT_1_UP_", 0},     {"PAD_A", -100000},
      {"pad_a", 0},               {"PAD_LX_NEG", -102000},  {"PAD_LX_POS ", 0},
      {"PAD_AXIS_POS", 0},        {"A ", 0},                {"", 0},
      {"NoSuchKey", 0},           {"PAD@", 0},              {"JOY@x", 0},
      {"Keypad ,", SDLK_KP_COMMA}, {",", SDLK_COMMA},       {"\xC3\xA9", 0xE9},
      // Overlong UTF-8: SDL reads these as ',' and 'A'; only a code whose
      // name reads back as itself is taken.
      {"\xC0\xAC", SDLK_COMMA}, {"\xC1\x81", 0},         {"\xE0\x81\x81", 0},
  };
  for (const row &r : rows) {
    // The name is quoted in the message so empty and space-padded names stay visible.
    EXPECT_EQ(code_of(r.name), r.code) << '"' << r.name << '"';
  }
}

TEST(KeyNames, CodeBuilders) {
  using axis_builder = std::int32_t (*)(int, int);
  // Controller buttons run from 0 to 14; anything outside that range gives 0.
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_controller_button(0), -100000);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_controller_button(14), -100014);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_controller_button(15), 0);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_controller_button(-1), 0);
  const axis_builder axis_builders[] = {
      tessarin_gb_runtime_key_config_code_from_controller_axis, tessarin_gb_runtime_key_config_code_from_joystick_axis};
  const int axis_counts[] = {6, 32};
  const std::int32_t bases[][2] = {{-101000, -102000}, {-104000, -105000}};
  for (int b = 0; b < 2; ++b) {
    // The axis builders take an axis and a value, where only the sign of the value counts. For
    // example, controller axis 5 with value 5 gives -101000 - 5 = -101005, joystick axis 1 with a
    // negative value gives -105001, and a zero value gives 0.
    EXPECT_EQ(axis_builders[b](axis_counts[b] - 1, 5), bases[b][0] - (axis_counts[b] - 1));
    EXPECT_EQ(axis_builders[b](1, -3), bases[b][1] - 1);
    EXPECT_EQ(axis_builders[b](1, 0), 0);
    EXPECT_EQ(axis_builders[b](axis_counts[b], 1), 0);
    EXPECT_EQ(axis_builders[b](-1, 1), 0);
  }
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_button(127), -103127);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_button(128), 0);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_hat(3, SDL_HAT_LEFT), -106015);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_hat(15, SDL_HAT_UP), -106060);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_hat(16, SDL_HAT_UP), 0);
  // A hat code takes exactly one direction: a diagonal or a centred hat gives 0.
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_hat(0, SDL_HAT_RIGHTUP), 0);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_joystick_hat(0, 0), 0);

  // The wider unnamed button range still counts as a controller code.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_is_controller_code(-100020));
  // Codes just past each block, positive codes and codes far out all fall outside the controller
  // ranges.
  for (std::int32_t code : {-100021, -101006, -103128, -106064, -99999, 0, std::int32_t{SDLK_a}, -2000000}) {
    EXPECT_FALSE(tessarin_gb_runtime_key_config_is_controller_code(code)) << code;
  }
}

TEST(KeyNames, RingReusesItsBufferAfterEightNames) {
  const char *first = tessarin_gb_runtime_key_config_key_name(-103001);
  EXPECT_STREQ(first, "JOY_BUTTON_1");
  // The next seven names each come back in a different buffer while the first still holds its
  // text.
  for (int i = 2; i <= 8; ++i) {
    const char *name = tessarin_gb_runtime_key_config_key_name(-103000 - i);
    EXPECT_NE(name, first);
  }
  EXPECT_STREQ(first, "JOY_BUTTON_1") << "overwritten before the ring came round";
  const char *ninth = tessarin_gb_runtime_key_config_key_name(-103009);
  // The ninth call reuses the first buffer, overwriting its text.
  EXPECT_EQ(ninth, first);
  EXPECT_STREQ(first, "JOY_BUTTON_9");
}

TEST(BindingList, DefaultsDescribeAndParseBack) {
  codes slot1{};
  codes slot2{};
  tessarin_gb_runtime_key_config_slot1_default(slot1.data());
  tessarin_gb_runtime_key_config_slot2_default(slot2.data());
  EXPECT_EQ(slot1, (codes{0x4000004F, 0x40000050, 0x40000052, 0x40000051, 0x7A, 0x78, 0x400000E5, 0x0D}));
  EXPECT_EQ(describe(slot1), "Right,Left,Up,Down,Z,X,RSHIFT,RETURN");
  EXPECT_EQ(describe(slot2), "D,A,W,S,G,H,R,T");
  for (const codes &list : {slot1, slot2}) {
    codes parsed{};
    ASSERT_EQ(tessarin_gb_runtime_key_config_parse(parsed.data(), describe(list).c_str()), 0);
    EXPECT_EQ(parsed, list);
  }
  // Each single-key default is one code, compared as its value.
  EXPECT_EQ(tessarin_gb_runtime_key_config_fast_default(), 0x66);
  EXPECT_EQ(tessarin_gb_runtime_key_config_screenshot_default(), 0x70);
  EXPECT_EQ(tessarin_gb_runtime_key_config_escape_default(), 0x1B);
  EXPECT_EQ(tessarin_gb_runtime_key_config_turbo_hold_default(), 0x62);
  EXPECT_EQ(tessarin_gb_runtime_key_config_reset_default(), 0x6F);
}

TEST(BindingList, ParseAcceptsAndNormalises) {
  struct row {
    std::string text;
    const char *described;
  };
  const row rows[] = {
      {"RIGHTSHIFT,ENTER,UP,DOWN,LEFT,RIGHT,a,b", "RSHIFT,RETURN,Up,Down,Left,Right,A,B"},
      {"a,,b,,,c,d,e,f,g,h", "A,B,C,D,E,F,G,H"},
      {",a,b,c,d,e,f,g,h,", "A,B,C,D,E,F,G,H"},
      {"  a, b,   c,d,e,f,g,h", "A,B,C,D,E,F,G,H"},
      {"PAD_A,PAD_LT_POS,JOY_BUTTON_+7,JOY_AXIS_3_NEG,JOY_HAT_2_DOWN,Keypad 5,Left Shift,Escape",
       "PAD_A,PAD_LT_POS,JOY_BUTTON_7,JOY_AXIS_3_NEG,JOY_HAT_2_DOWN,Keypad 5,Left Shift,Escape"},
  };
  for (const row &r : rows) {
    codes parsed{};
    ASSERT_EQ(tessarin_gb_runtime_key_config_parse(parsed.data(), r.text.c_str()), 0) << r.text;
    EXPECT_EQ(describe(parsed), r.described);
  }
}

TEST(BindingList, RejectionsLeaveTheListUnchanged) {
  const std::string eight = "a,b,c,d,e,f,g,h";
  // The longest accepted text is 1535 characters: eight names followed by commas, which count as
  // empty fields. One more comma makes it too long.
  std::string longest(1535, ',');
  longest.replace(0, eight.size(), eight);
  const std::string too_long = longest + ",";
  const char *rejected[] = {
      "a,b,c,d,e,f,g",      "a,b,c,d,e,f,g,h,i", "a,b,c,d,e,f,g,NoSuchKey", "a ,b,c,d,e,f,g,h",
      "a,b,c,d,e,f,g,h, ", "",                  ",,,,",                    "a,b,c,d,e,f,g,JOY_BUTTON_128",
      too_long.c_str(),     nullptr,
  };
  const codes sentinel = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const char *text : rejected) {
    codes list = sentinel;
    EXPECT_EQ(tessarin_gb_runtime_key_config_parse(list.data(), text), -1) << (text ? text : "(null)");
    // A failed parse must leave every entry of the list as it was.
    EXPECT_EQ(list, sentinel);
  }
  // The longest text the parse buffer holds is still read whole.
  codes list{};
  ASSERT_EQ(longest.size(), 1535U);
  EXPECT_EQ(tessarin_gb_runtime_key_config_parse(list.data(), longest.c_str()), 0);
  EXPECT_EQ(describe(list), "A,B,C,D,E,F,G,H");
}

TEST(BindingList, DescribeCutsToTheBufferAndReportsTheFullLength) {
  codes slot1{};
  tessarin_gb_runtime_key_config_slot1_default(slot1.data());
  const std::string full = "Right,Left,Up,Down,Z,X,RSHIFT,RETURN";
  char small[10];
  std::memset(small, 'x', sizeof small);
  // A 10-byte buffer receives the first 9 characters and the terminator, but the return is still
  // the full length of 36 characters.
  EXPECT_EQ(tessarin_gb_runtime_key_config_describe(slot1.data(), small, sizeof small), static_cast<int>(full.size()));
  EXPECT_STREQ(small, full.substr(0, 9).c_str());
  // A null buffer of size 0 only measures the length.
  EXPECT_EQ(tessarin_gb_runtime_key_config_describe(slot1.data(), nullptr, 0), static_cast<int>(full.size()));
}

}  // namespace
