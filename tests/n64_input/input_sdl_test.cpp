// Capture and release of bindings from SDL events, and binding names.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "n64_runtime/hotkeys.h"
#include "n64_runtime/keymap.h"

// Found by argument-dependent lookup, so they live beside the record.
static bool operator==(const tessarin_n64_runtime_binding &a, const tessarin_n64_runtime_binding &b) {
  // Compares only kind, code and value.
  return a.kind == b.kind && a.code == b.code && a.value == b.value;
}

// Formats a binding as kind:code:value for failure messages.
static std::string text(const tessarin_n64_runtime_binding &b) {
  return std::to_string(b.kind) + ":" + std::to_string(b.code) + ":" + std::to_string(b.value);
}

[[maybe_unused]] static void PrintTo(const tessarin_n64_runtime_binding &b, std::ostream *os) { *os << text(b); }

namespace {

using binding = tessarin_n64_runtime_binding;

// Sets state to match the type. A non-zero repeat marks a key held long enough to auto-repeat.
SDL_Event key_event(Uint32 type, SDL_Scancode scancode, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = scancode;
  e.key.repeat = repeat;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event button_event(Uint32 type, SDL_JoystickID which, Uint8 button) {
  SDL_Event e{};
  e.type = type;
  e.jbutton.which = which;
  e.jbutton.button = button;
  return e;
}

SDL_Event axis_event(SDL_JoystickID which, Uint8 axis, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = which;
  e.jaxis.axis = axis;
  e.jaxis.value = value;
  return e;
}

SDL_Event hat_event(SDL_JoystickID which, Uint8 hat, Uint8 value) {
  SDL_Event e{};
  e.type = SDL_JOYHATMOTION;
  e.jhat.which = which;
  e.jhat.hat = hat;
  e.jhat.value = value;
  return e;
}

// Fills a buffer of `size` bytes with a terminated text that no writer makes.
void stale(char *buf, std::size_t size) {
  // `size` must be at least 1: size-1 's' bytes are written, then the terminator.
  std::memset(buf, 's', size - 1);
  buf[size - 1] = '\0';
}

// `out` starts as {9, 9, 9} and `index` as 77, so each check can tell whether capture wrote that
// output.
struct capture_result {
  bool pressed;
  binding out;
  int index;
};

capture_result capture(const SDL_Event &event, int preset_index = 77) {
  capture_result r{false, {9, 9, 9}, preset_index};
  r.pressed = tessarin_n64_runtime_keymap_capture(&event, &r.out, &r.index);
  return r;
}

// A fresh D press gives kind 1 with the scancode as code and index -1, since no joystick is
// involved. A repeat zeroes out and keeps the index. The unknown scancode fills out and index but
// does not count as a press.
TEST(KeymapCapture, KeyDownsExceptRepeatsAndTheUnknownScancode) {
  capture_result r = capture(key_event(SDL_KEYDOWN, SDL_SCANCODE_D));
  EXPECT_TRUE(r.pressed);
  EXPECT_EQ(r.out, (binding{1, 7, 0}));
  EXPECT_EQ(r.index, -1);

  r = capture(key_event(SDL_KEYDOWN, SDL_SCANCODE_D, 1));
  EXPECT_FALSE(r.pressed);
  EXPECT_EQ(r.out, (binding{0, 0, 0}));
  EXPECT_EQ(r.index, 77);

  r = capture(key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN));
  EXPECT_FALSE(r.pressed);
  EXPECT_EQ(r.out, (binding{1, 0, 0}));
  EXPECT_EQ(r.index, -1);

  // Escape is captured like any other key.
  r = capture(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(r.pressed);
  EXPECT_EQ(r.out, (binding{1, SDL_SCANCODE_ESCAPE, 0}));
}

// Key-ups, joystick button-ups, mouse, quit and game-controller events all zero out, keep the
// index and return false.
TEST(KeymapCapture, OtherEventsCaptureNothingAndKeepTheIndex) {
  for (Uint32 type : {Uint32{SDL_KEYUP}, Uint32{SDL_JOYBUTTONUP}, Uint32{SDL_MOUSEMOTION}, Uint32{SDL_QUIT},
                      Uint32{SDL_CONTROLLERBUTTONDOWN}}) {
    SDL_Event e{};
    e.type = type;
    const capture_result r = capture(e);
    EXPECT_FALSE(r.pressed) << type;
    EXPECT_EQ(r.out, (binding{0, 0, 0})) << type;
    EXPECT_EQ(r.index, 77) << type;
  }
}

// A null event, output or index makes capture return false, and neither output is written.
TEST(KeymapCapture, MissingArgumentsWriteNothing) {
  const SDL_Event e = key_event(SDL_KEYDOWN, SDL_SCANCODE_D);
  binding out{9, 9, 9};
  int index = 77;
  EXPECT_FALSE(tessarin_n64_runtime_keymap_capture(nullptr, &out, &index));
  EXPECT_FALSE(tessarin_n64_runtime_keymap_capture(&e, nullptr, &index));
  EXPECT_FALSE(tessarin_n64_runtime_keymap_capture(&e, &out, nullptr));
  EXPECT_EQ(out, (binding{9, 9, 9}));
  EXPECT_EQ(index, 77);
}

// Two virtual joysticks whose instance ids differ from their list positions
// (one id is burned first), so an id mistaken for an index shows.
class VirtualJoysticks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under xvfb-run D-Bus would try to autolaunch a session bus through X
    // for SDL's start-up, and leak its read buffer; no bus is needed here.
    SDL_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Lets joystick events arrive even though the test has no focused window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
    const int burned = attach();
    ASSERT_GE(burned, 0) << SDL_GetError();
    // Attaching and detaching one pad first uses up an instance id, so the two pads below get ids
    // above their list positions. The ASSERT_NE confirms this held.
    ASSERT_EQ(SDL_JoystickDetachVirtual(burned), 0) << SDL_GetError();
    for (int i = 0; i < 2; ++i) {
      index[i] = attach();
      ASSERT_GE(index[i], 0) << SDL_GetError();
      instance[i] = SDL_JoystickGetDeviceInstanceID(index[i]);
      ASSERT_GE(instance[i], 0);
    }
    ASSERT_NE(instance[1], index[1]);
    // Drops the attach and detach events so next_event sees only the events each test causes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  void TearDown() override {
    if (opened != nullptr) SDL_JoystickClose(opened);
    // SDL_Quit, not SDL_QuitSubSystem: only it closes SDL's D-Bus connection.
    SDL_Quit();
  }

  // Each pad has 4 axes, 8 buttons and 2 hats. SDL returns the new device's list position, or a
  // negative value on failure.
  static int attach() {
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 4;
    desc.nbuttons = 8;
    desc.nhats = 2;
    desc.name = "n64 input test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
  }

  // Pumps SDL until an event satisfying `match` arrives.
  static bool next_event(const std::function<bool(const SDL_Event &)> &match, SDL_Event *out) {
    // Gives up after 50 rounds of about 2 ms each. Events that don't match are dropped.
    for (int round = 0; round < 50; ++round) {
      SDL_PumpEvents();
      while (SDL_PollEvent(out) != 0) {
        if (match(*out)) return true;
      }
      SDL_Delay(2);
    }
    return false;
  }

  int index[2] = {-1, -1};
  SDL_JoystickID instance[2] = {-1, -1};
  SDL_Joystick *opened = nullptr;
};

TEST_F(VirtualJoysticks, RealEventsOfTheSecondPadAreCapturedWithItsListPosition) {
  opened = SDL_JoystickOpen(index[1]);
  ASSERT_NE(opened, nullptr) << SDL_GetError();
  ASSERT_EQ(SDL_JoystickInstanceID(opened), instance[1]);
  SDL_Event e;

  ASSERT_EQ(SDL_JoystickSetVirtualButton(opened, 3, SDL_PRESSED), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYBUTTONDOWN; }, &e));
  capture_result r = capture(e);
  EXPECT_TRUE(r.pressed);
  EXPECT_EQ(r.out, (binding{2, 3, 0}));
  // The event carries the instance id, but capture reports the pad's list position.
  EXPECT_EQ(r.index, index[1]);
  const binding button = r.out;
  ASSERT_EQ(SDL_JoystickSetVirtualButton(opened, 3, SDL_RELEASED), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYBUTTONUP; }, &e));
  EXPECT_TRUE(tessarin_n64_runtime_keymap_released(&e, &button));

  ASSERT_EQ(SDL_JoystickSetVirtualAxis(opened, 2, -20000), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYAXISMOTION && ev.jaxis.value == -20000; },
                         &e));
  r = capture(e);
  EXPECT_TRUE(r.pressed);
  EXPECT_EQ(r.out, (binding{3, 2, -1}));
  EXPECT_EQ(r.index, index[1]);
  const binding stick = r.out;
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(opened, 2, -9000), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYAXISMOTION && ev.jaxis.value == -9000; },
                         &e));
  // -9000 is neither a release, being past the 8000 release limit, nor a new press, being short of
  // the 16000 capture limit. -100 then releases.
  EXPECT_FALSE(tessarin_n64_runtime_keymap_released(&e, &stick));
  EXPECT_FALSE(capture(e).pressed);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(opened, 2, -100), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYAXISMOTION && ev.jaxis.value == -100; },
                         &e));
  EXPECT_TRUE(tessarin_n64_runtime_keymap_released(&e, &stick));

  ASSERT_EQ(SDL_JoystickSetVirtualHat(opened, 1, SDL_HAT_LEFTDOWN), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYHATMOTION; }, &e));
  r = capture(e);
  EXPECT_TRUE(r.pressed);
  // The diagonal left-down is recorded as its vertical half, down, value 4.
  EXPECT_EQ(r.out, (binding{4, 1, 4}));
  EXPECT_EQ(r.index, index[1]);
  const binding hat = r.out;
  ASSERT_EQ(SDL_JoystickSetVirtualHat(opened, 1, SDL_HAT_CENTERED), 0);
  ASSERT_TRUE(next_event([](const SDL_Event &ev) { return ev.type == SDL_JOYHATMOTION; }, &e));
  EXPECT_TRUE(tessarin_n64_runtime_keymap_released(&e, &hat));
}

TEST_F(VirtualJoysticks, AxisNeedsSixteenThousandToCapture) {
  struct row {
    Sint16 value;
    bool pressed;
    binding out;
  };
  // The capture limit is 16000 in either direction, inclusive. The sign of the value picks +1 or
  // -1, and index is written only on a press.
  const row rows[] = {
      {15999, false, {0, 0, 0}},  {-15999, false, {0, 0, 0}}, {0, false, {0, 0, 0}},
      {16000, true, {3, 1, 1}},   {-16000, true, {3, 1, -1}}, {32767, true, {3, 1, 1}},
      {-32768, true, {3, 1, -1}},
  };
  for (const row &r : rows) {
    const capture_result c = capture(axis_event(instance[0], 1, r.value));
    EXPECT_EQ(c.pressed, r.pressed) << r.value;
    EXPECT_EQ(c.out, r.out) << r.value << " gave " << text(c.out);
    EXPECT_EQ(c.index, r.pressed ? index[0] : 77) << r.value;
  }
}

TEST_F(VirtualJoysticks, HatDiagonalsRecordTheirVerticalHalf) {
  struct row {
    Uint8 value;
    std::int32_t direction;
  };
  // Every diagonal keeps only its up (1) or down (4) half. Plain left and right record SDL's
  // values 8 and 2, and centred is not a press.
  const row rows[] = {
      {SDL_HAT_LEFTUP, 1}, {SDL_HAT_RIGHTUP, 1}, {SDL_HAT_LEFTDOWN, 4}, {SDL_HAT_RIGHTDOWN, 4},
      {SDL_HAT_UP, 1},     {SDL_HAT_DOWN, 4},    {SDL_HAT_LEFT, 8},     {SDL_HAT_RIGHT, 2},
  };
  for (const row &r : rows) {
    const capture_result c = capture(hat_event(instance[1], 0, r.value));
    EXPECT_TRUE(c.pressed) << int{r.value};
    EXPECT_EQ(c.out, (binding{4, 0, r.direction})) << int{r.value};
    EXPECT_EQ(c.index, index[1]);
  }
  const capture_result centred = capture(hat_event(instance[1], 0, SDL_HAT_CENTERED));
  EXPECT_FALSE(centred.pressed);
  EXPECT_EQ(centred.out, (binding{0, 0, 0}));
  EXPECT_EQ(centred.index, 77);
}

TEST_F(VirtualJoysticks, AnUnknownJoystickKeepsTheBindingButIsNotAPress) {
  // An id far from both pads is unknown. The binding is still written and index becomes -1, but
  // none of the three counts as a press.
  const SDL_JoystickID unknown = instance[1] + 100;
  const SDL_Event events[] = {button_event(SDL_JOYBUTTONDOWN, unknown, 5), axis_event(unknown, 0, 30000),
                              hat_event(unknown, 0, SDL_HAT_UP)};
  const binding expected[] = {{2, 5, 0}, {3, 0, 1}, {4, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    const capture_result c = capture(events[i]);
    EXPECT_FALSE(c.pressed);
    EXPECT_EQ(c.out, expected[i]);
    EXPECT_EQ(c.index, -1);
  }
  // The first pad stays at list position 0 whatever its instance id.
  const capture_result first = capture(button_event(SDL_JOYBUTTONDOWN, instance[0], 5));
  EXPECT_TRUE(first.pressed);
  EXPECT_EQ(first.index, index[0]);
}

TEST(KeymapCapture, NoJoystickSubsystemMeansNoJoystickPress) {
  // This test never initialises SDL's joystick subsystem, so joystick 0 is unknown. The binding is
  // still filled and index is -1.
  const capture_result c = capture(button_event(SDL_JOYBUTTONDOWN, 0, 1));
  EXPECT_FALSE(c.pressed);
  EXPECT_EQ(c.out, (binding{2, 1, 0}));
  EXPECT_EQ(c.index, -1);
}

TEST(KeymapRelease, OnlyTheMatchingReleaseEndsAPress) {
  struct row {
    binding b;
    SDL_Event event;
    bool released;
  };
  const binding key{1, SDL_SCANCODE_D, 0};
  const binding button{2, 3, 0};
  const binding stick{3, 2, -1};
  const binding hat{4, 1, 8};
  // A key is released by a key-up of the same scancode, and a button by a button-up of the same
  // number from any joystick. An axis is released when the same axis is within 8000 of centre,
  // inclusive, and a hat by a centred event on the same hat. An unassigned or unknown kind counts
  // any event as a release.
  const row rows[] = {
      {key, key_event(SDL_KEYUP, SDL_SCANCODE_D), true},
      {key, key_event(SDL_KEYUP, SDL_SCANCODE_A), false},
      {key, key_event(SDL_KEYDOWN, SDL_SCANCODE_D), false},
      {key, button_event(SDL_JOYBUTTONUP, 0, SDL_SCANCODE_D), false},
      {button, button_event(SDL_JOYBUTTONUP, 0, 3), true},
      {button, button_event(SDL_JOYBUTTONUP, 42, 3), true},  // any joystick
      {button, button_event(SDL_JOYBUTTONUP, 0, 4), false},
      {button, button_event(SDL_JOYBUTTONDOWN, 0, 3), false},
      {button, key_event(SDL_KEYUP, static_cast<SDL_Scancode>(3)), false},
      {stick, axis_event(0, 2, 8000), true},
      {stick, axis_event(0, 2, -8000), true},
      {stick, axis_event(0, 2, 0), true},
      {stick, axis_event(0, 2, 8001), false},
      {stick, axis_event(0, 2, -8001), false},
      {stick, axis_event(0, 3, 0), false},
      {hat, hat_event(0, 1, SDL_HAT_CENTERED), true},
      {hat, hat_event(0, 1, SDL_HAT_LEFT), false},
      {hat, hat_event(0, 0, SDL_HAT_CENTERED), false},
      {binding{0, 0, 0}, key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), true},
      {binding{0, 0, 0}, axis_event(0, 0, 30000), true},
      {binding{6, 1, 0}, hat_event(0, 1, SDL_HAT_UP), true},
  };
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_n64_runtime_keymap_released(&r.event, &r.b), r.released)
        << text(r.b) << " with event type " << r.event.type;
  }
  const SDL_Event e = key_event(SDL_KEYUP, SDL_SCANCODE_D);
  // A null event or a null binding is never a release.
  EXPECT_FALSE(tessarin_n64_runtime_keymap_released(nullptr, &key));
  EXPECT_FALSE(tessarin_n64_runtime_keymap_released(&e, nullptr));
}

std::string name_of(const binding &b, std::size_t size = 64) {
  // Stale fill plus eight 0x7f guard bytes shows both that name writes its own terminator and that
  // it never writes past `size`.
  std::string buf(size + 8, '\x7f');
  stale(buf.data(), size);
  tessarin_n64_runtime_binding_name(&b, buf.data(), size);
  EXPECT_EQ(buf.substr(size), std::string(8, '\x7f'));
  return std::string(buf.c_str());
}

TEST(BindingName, KeysJoystickInputsAndUnassigned) {
  struct row {
    binding b;
    std::string name;
  };
  // Keys use SDL's scancode names, except the listed codes, which get fixed "JIS ..." names. Codes
  // 0, 1 and anything at or above SDL_NUM_SCANCODES fall back to "SCANCODE n". Axis value 0 reads
  // "+", and hat value 5 reads RIGHT.
  const row rows[] = {
      {{1, 7, 0}, "D"},
      {{1, 224, 0}, "Left Ctrl"},
      {{1, 69, 0}, "F12"},
      {{1, 49, 0}, SDL_GetScancodeName(SDL_SCANCODE_BACKSLASH)},
      {{1, 45, 0}, "JIS MINUS"},
      {{1, 53, 0}, "JIS ZENKAKU"},
      {{1, 100, 0}, "JIS RO"},
      {{1, 135, 0}, "JIS RO"},
      {{1, 137, 0}, "JIS YEN"},
      {{1, 144, 0}, "JIS KANA MODE"},
      {{1, 145, 0}, "JIS EISU"},
      {{1, 0, 0}, "SCANCODE 0"},
      {{1, 1, 0}, "SCANCODE 1"},
      {{1, SDL_NUM_SCANCODES, 0}, "SCANCODE " + std::to_string(SDL_NUM_SCANCODES)},
      {{1, 65535, 0}, "SCANCODE 65535"},
      {{2, 3, 0}, "JOY BUTTON 3"},
      {{3, 0, -1}, "JOY AXIS 0 -"},
      {{3, 5, 1}, "JOY AXIS 5 +"},
      {{3, 5, 0}, "JOY AXIS 5 +"},
      {{4, 0, 1}, "JOY HAT 0 UP"},
      {{4, 0, 4}, "JOY HAT 0 DOWN"},
      {{4, 1, 8}, "JOY HAT 1 LEFT"},
      {{4, 1, 2}, "JOY HAT 1 RIGHT"},
      {{4, 1, 5}, "JOY HAT 1 RIGHT"},
      {{0, 0, 0}, "UNASSIGNED"},
      {{5, 3, 0}, "UNASSIGNED"},
  };
  for (const row &r : rows) EXPECT_EQ(name_of(r.b), r.name) << text(r.b);

  // Names are cut to size-1 characters: 8 bytes give "JOY BUT" and 4 give "JIS".
  EXPECT_EQ(name_of({2, 12, 0}, 8), "JOY BUT");
  EXPECT_EQ(name_of({1, 137, 0}, 4), "JIS");

  char buf[8] = "stale";
  tessarin_n64_runtime_binding_name(nullptr, buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "keep");
  const binding b{2, 1, 0};
  // A null binding gives an empty name, and size 0 leaves the buffer untouched.
  tessarin_n64_runtime_binding_name(&b, buf, 0);
  EXPECT_STREQ(buf, "keep");
}

TEST(HotkeyName, BindingNameOrUndefined) {
  struct row {
    tessarin_n64_runtime_hotkey h;
    const char *name;
  };
  // Kind 0 is "UNDEFINED" whatever its code. Other kinds use the binding name, so the unknown kind
  // 7 reads "UNASSIGNED".
  const row rows[] = {
      {{0, 0, 0, -1}, "UNDEFINED"},   {{0, 69, 0, -1}, "UNDEFINED"},      {{1, 69, 0, -1}, "F12"},
      {{1, 137, 0, -1}, "JIS YEN"},   {{2, 3, 0, 0}, "JOY BUTTON 3"},     {{4, 0, 1, 1}, "JOY HAT 0 UP"},
      {{3, 2, -1, 1}, "JOY AXIS 2 -"}, {{7, 0, 0, -1}, "UNASSIGNED"},
  };
  for (const row &r : rows) {
    char buf[64];
    std::strcpy(buf, "stale");
    tessarin_n64_runtime_hotkey_name(&r.h, buf, sizeof(buf));
    EXPECT_STREQ(buf, r.name);
  }
  char buf[16] = "stale";
  tessarin_n64_runtime_hotkey_name(nullptr, buf, sizeof(buf));
  EXPECT_STREQ(buf, "UNDEFINED");
  char small[5];
  const tessarin_n64_runtime_hotkey none{0, 0, 0, -1};
  // A null hotkey also reads "UNDEFINED", and a 5-byte buffer cuts it to "UNDE".
  tessarin_n64_runtime_hotkey_name(&none, small, sizeof(small));
  EXPECT_STREQ(small, "UNDE");
}

}  // namespace
