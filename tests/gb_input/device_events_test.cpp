// Event matching, capture, masks and device tracking against SDL's own
// virtual joysticks and game controllers: every event here is one SDL made.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gb_runtime/key_config.h"

namespace {

// Drives the key_config module with events that SDL's own virtual joysticks and game controllers
// produce under the dummy video driver. The Devices fixture starts SDL, attaches virtual devices
// by instance id and drains SDL's queue. Its pump_devices also hands each event to the module's
// device handler, so the module's device table follows plugs and unplugs. Tests capture codes from
// events, check which bindings match or are held, build button masks for an eight-entry binding
// list and convert bindings through binding_to_n64. The identity the module reports inside a
// capture's name is checked against one that expected_identity computes independently from the
// same device description.
constexpr Uint16 test_vendor = 0x1209;
constexpr Uint16 test_product = 0x0b64;

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The video subsystem (wanted for the keymap) asks D-Bus for a session
    // bus; under X, D-Bus autolaunch then keeps a buffer LeakSanitizer reports.
    SDL_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // Background joystick events are allowed so joystick input still turns into events although no
    // window of the dummy driver has focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Skipped when real devices exist, because the expected counts, ordinals and device indices
    // below assume the virtual devices are the only ones.
    if (SDL_NumJoysticks() != 0) {
      GTEST_SKIP() << "real joysticks are attached; these cases need the virtual ones alone";
    }
  }
  void TearDown() override {
    // The module's open handles are closed while SDL still runs, before SDL_Quit tears the
    // subsystems down.
    tessarin_gb_runtime_key_config_close_game_controllers();
    SDL_Quit();
  }

  // Adds a virtual device; returns its instance id.
  static SDL_JoystickID attach(bool controller, const char *name = "Tessarin Test Pad") {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // Controllers get the game-controller type with 6 axes and 15 buttons, and the assertion below
    // requires SDL to treat them as game controllers. Plain devices are arcade sticks with 4 axes,
    // 12 buttons and 2 hats, and the hat tests use hats 0 and 1.
    desc.type = static_cast<Uint16>(controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK);
    desc.naxes = controller ? 6 : 4;
    desc.nbuttons = controller ? 15 : 12;
    desc.nhats = controller ? 0 : 2;
    // Every device shares this vendor and product, so two controllers with the same name hash to
    // the same description and differ only in the ordinal after the dash.
    desc.vendor_id = test_vendor;
    desc.product_id = test_product;
    desc.name = name;
    // The result is a device index, which shifts when an earlier device is detached. It is turned
    // into an instance id, which stays fixed for the device's lifetime.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    EXPECT_EQ(SDL_IsGameController(index) == SDL_TRUE, controller);
    return SDL_JoystickGetDeviceInstanceID(index);
  }

  // Linear scan from an instance id back to the current device index, which detaching and the
  // binding_to_n64 rows need. Returns -1 when the device is gone.
  static int device_index(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        return i;
      }
    }
    return -1;
  }

  // Open in the module's table (SDL hands out the same handle again).
  static SDL_Joystick *joystick(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }

  static std::vector<SDL_Event> pump() {
    // Joystick state is updated first so that values set with SetVirtual* become events before the
    // queue is drained. These events are not given to the module.
    SDL_JoystickUpdate();
    std::vector<SDL_Event> events;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      events.push_back(event);
    }
    return events;
  }

  // Pumps and hands every device event to the module, as a menu loop does.
  static std::vector<SDL_Event> pump_devices() {
    // The whole batch is drained first and then forwarded in order. Device-added events let the
    // module open and track new devices, and removed events drop them from its table.
    std::vector<SDL_Event> events = pump();
    for (const SDL_Event &event : events) {
      tessarin_gb_runtime_key_config_handle_device_event(&event);
    }
    return events;
  }

  // Only the five input event kinds carry a device id here. Every other event, device events
  // included, gets -1, so only() never counts it.
  static SDL_JoystickID event_which(const SDL_Event &event) {
    switch (event.type) {
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        return event.cbutton.which;
      case SDL_CONTROLLERAXISMOTION:
        return event.caxis.which;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        return event.jbutton.which;
      case SDL_JOYAXISMOTION:
        return event.jaxis.which;
      case SDL_JOYHATMOTION:
        return event.jhat.which;
      default:
        return -1;
    }
  }

  // The one event of `type` from device `id` in what SDL just delivered.
  static SDL_Event only(const std::vector<SDL_Event> &events, Uint32 type, SDL_JoystickID id) {
    // A zeroed result means a missing event comes back as type 0 rather than stale stack data.
    // With zero or several matches the expectation fails, but the last match is still returned.
    SDL_Event found;
    SDL_zero(found);
    int count = 0;
    for (const SDL_Event &event : events) {
      if (event.type == type && event_which(event) == id) {
        found = event;
        ++count;
      }
    }
    EXPECT_EQ(count, 1) << "events of type 0x" << std::hex << type << " from " << std::dec << id;
    return found;
  }

  static std::int32_t capture(const SDL_Event &event) {
    return tessarin_gb_runtime_key_config_code_from_event(&event);
  }

  static std::string name_of(std::int32_t code) { return tessarin_gb_runtime_key_config_key_name(code); }
  static std::int32_t code_of(const std::string &name) {
    return tessarin_gb_runtime_key_config_key_from_name(name.c_str());
  }

  // The identity the module gave a device, read from the name of a capture.
  static std::string identity_of(SDL_JoystickID id) {
    SDL_Event event;
    SDL_zero(event);
    // A synthetic button-0 press from the device is captured as JOY@<identity>:B0 only while the
    // module tracks that device. Otherwise the capture is 0, and this returns an empty string.
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.which = id;
    const std::int32_t code = tessarin_gb_runtime_key_config_code_from_event(&event);
    if (code == 0) {
      return "";
    }
    const std::string name = name_of(code);
    // Skips the four characters of "JOY@" and stops at the last colon. For example,
    // "JOY@00000000000000ab-1:B0" gives "00000000000000ab-1"; the identity itself holds no colon.
    return name.substr(4, name.rfind(':') - 4);
  }

  // "%016llx-%u" of the FNV-1a variant over the device's description.
  static std::string expected_identity(SDL_Joystick *joystick, unsigned ordinal) {
    // 64-bit hash: for each byte, XOR it into the state, then multiply by the prime, wrapping
    // modulo 2^64.
    std::uint64_t hash = 0x14650FB0739D0383ULL;
    auto feed = [&hash](const std::string &text) {
      for (unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001B3ULL;
      }
    };
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
    // The feed order is GUID string, then "vendor:product:version:serial", then name, then path. A
    // missing serial counts as empty text, and a missing name or path is skipped entirely. Any
    // change of order or text changes the hash.
    feed(guid);
    char usb[96];
    const char *serial = SDL_JoystickGetSerial(joystick);
    std::snprintf(usb, sizeof usb, "%04x:%04x:%04x:%s", static_cast<unsigned>(SDL_JoystickGetVendor(joystick)),
                  static_cast<unsigned>(SDL_JoystickGetProduct(joystick)),
                  static_cast<unsigned>(SDL_JoystickGetProductVersion(joystick)), serial ? serial : "");
    feed(usb);
    if (const char *name = SDL_JoystickName(joystick)) {
      feed(name);
    }
    if (const char *path = SDL_JoystickPath(joystick)) {
      feed(path);
    }
    char identity[40];
    // The hash is zero-padded to 16 hex digits, so substr(0, 16) in the tests is always the hash
    // part, followed by the dash and the ordinal.
    std::snprintf(identity, sizeof identity, "%016llx-%u", static_cast<unsigned long long>(hash), ordinal);
    return identity;
  }
};

TEST_F(Devices, IdentityIsTheHashOfTheDeviceDescription) {
  // The two devices differ only in name and type, so both get ordinal 0, yet their hashes must
  // differ.
  const SDL_JoystickID pad = attach(true);
  const SDL_JoystickID stick = attach(false, "Tessarin Test Stick");
  EXPECT_EQ(identity_of(pad), "") << "not tracked before it is opened";
  // The open call returns how many devices it newly opened: both the first time, none the second.
  // The plain stick is tracked too, but not as a game controller.
  EXPECT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 2);
  EXPECT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 0) << "already open";
  ASSERT_NE(SDL_GameControllerFromInstanceID(pad), nullptr) << "a game controller is opened as one";
  EXPECT_EQ(SDL_GameControllerFromInstanceID(stick), nullptr);
  EXPECT_EQ(identity_of(pad), expected_identity(joystick(pad), 0));
  EXPECT_EQ(identity_of(stick), expected_identity(joystick(stick), 0));
  EXPECT_NE(identity_of(pad).substr(0, 16), identity_of(stick).substr(0, 16));
}

TEST_F(Devices, TwinControllersGetOrdinalsAndScopedBindingsTellThemApart) {
  const SDL_JoystickID first = attach(true);
  const SDL_JoystickID second = attach(true);
  // No explicit open call: the device-added events forwarded here make the module open and number
  // both twins, in device order.
  pump_devices();
  ASSERT_NE(joystick(first), nullptr);
  ASSERT_NE(joystick(second), nullptr);
  const std::string first_identity = identity_of(first);
  const std::string second_identity = identity_of(second);
  EXPECT_EQ(first_identity, expected_identity(joystick(first), 0));
  EXPECT_EQ(second_identity, expected_identity(joystick(second), 1));

  // The unscoped PAD_A matches a controller button from any device, while PAD@<identity>:A matches
  // only the device with that identity.
  const std::int32_t any_a = code_of("PAD_A");
  const std::int32_t first_a = code_of("PAD@" + first_identity + ":A");
  const std::int32_t second_a = code_of("PAD@" + second_identity + ":A");
  ASSERT_NE(first_a, 0);
  ASSERT_NE(second_a, 0);
  // Both presses are set before one pump, so a single batch holds a down event from each
  // controller.
  SDL_JoystickSetVirtualButton(joystick(first), SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joystick(second), SDL_CONTROLLER_BUTTON_A, 1);
  const std::vector<SDL_Event> down = pump();
  const SDL_Event from_first = only(down, SDL_CONTROLLERBUTTONDOWN, first);
  const SDL_Event from_second = only(down, SDL_CONTROLLERBUTTONDOWN, second);
  bool pressed = false;
  // A matching down event sets pressed to true. Passing nullptr for pressed is allowed and still
  // reports the match.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(any_a, &from_first, &pressed));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(any_a, &from_second, nullptr));
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(first_a, &from_first, nullptr));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(first_a, &from_second, nullptr));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(second_a, &from_first, nullptr));
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(second_a, &from_second, nullptr));
  // The scoped binding names the right device but another button, so the A event does not match
  // it.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(code_of("PAD@" + first_identity + ":B"),
                                                                    &from_first, nullptr));
  // binding_pressed polls current device state rather than events, so it sees the buttons still
  // held down.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(first_a));
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(any_a));
  // A controller's button also arrives as a joystick event, which captures
  // as the device-scoped joystick button.
  const SDL_Event joy_down = only(down, SDL_JOYBUTTONDOWN, second);
  EXPECT_EQ(name_of(tessarin_gb_runtime_key_config_code_from_event(&joy_down)), "JOY@" + second_identity + ":B0");
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_event(&from_second), 0) << "controller events capture nothing";

  SDL_JoystickSetVirtualButton(joystick(first), SDL_CONTROLLER_BUTTON_A, 0);
  const SDL_Event released = only(pump(), SDL_CONTROLLERBUTTONUP, first);
  // pressed starts true to show that a matching up event both matches and clears it.
  pressed = true;
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(first_a, &released, &pressed));
  EXPECT_FALSE(pressed);
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(first_a));
  // Releasing the first twin leaves the second held, so only the second's scoped binding still
  // reads as pressed.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(second_a));

  // Unplugging the first and plugging it back in: its twin still holds
  // ordinal 1, so it comes back as ordinal 2 and its old bindings miss it.
  ASSERT_EQ(SDL_JoystickDetachVirtual(device_index(first)), 0);
  pump_devices();
  EXPECT_EQ(identity_of(first), "") << "removed devices leave the table";
  const SDL_JoystickID again = attach(true);
  pump_devices();
  ASSERT_NE(joystick(again), nullptr);
  EXPECT_EQ(identity_of(again), expected_identity(joystick(again), 2));
  SDL_JoystickSetVirtualButton(joystick(again), SDL_CONTROLLER_BUTTON_A, 1);
  const SDL_Event from_again = only(pump(), SDL_CONTROLLERBUTTONDOWN, again);
  // first_a names the identity with ordinal 0, which no open device carries now, so the reattached
  // twin misses it while the unscoped PAD_A still matches.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(first_a, &from_again, nullptr));
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(any_a, &from_again, nullptr));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(first_a)) << "no open device has that identity";

  // Reopened from an empty table, the two get ordinals 0 and 1 again.
  tessarin_gb_runtime_key_config_close_game_controllers();
  EXPECT_EQ(identity_of(second), "");
  // Closing emptied the table, so this open takes both remaining devices again.
  EXPECT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 2);
  // The second twin now has the lower device index, so it takes ordinal 0 and with it the first
  // twin's old identity.
  EXPECT_EQ(identity_of(second), first_identity) << "device order decides the ordinals";
  EXPECT_EQ(identity_of(again), second_identity);
}

TEST_F(Devices, AxisThresholdHatDirectionsAndRising) {
  const SDL_JoystickID id = attach(false);
  // Opened by an explicit call, so the following pump only discards the device-added event.
  ASSERT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 1);
  pump();
  SDL_Joystick *stick = joystick(id);
  const std::string prefix = "JOY@" + identity_of(id) + ":";

  // At exactly 16000, the capture already names A1+, but the binding reads as not pressed. Being
  // held requires going strictly beyond 16000.
  SDL_JoystickSetVirtualAxis(stick, 1, 16000);
  const SDL_Event at_threshold = only(pump(), SDL_JOYAXISMOTION, id);
  const std::int32_t captured = tessarin_gb_runtime_key_config_code_from_event(&at_threshold);
  EXPECT_EQ(name_of(captured), prefix + "A1+");
  bool pressed = true;
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(captured, &at_threshold, &pressed));
  EXPECT_FALSE(pressed) << "16000 itself is not pressed";
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(captured));
  SDL_JoystickSetVirtualAxis(stick, 1, 16001);
  const SDL_Event beyond = only(pump(), SDL_JOYAXISMOTION, id);
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(captured, &beyond, &pressed));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(captured));
  // Unscoped axis bindings also read the stick's state. The positive half is held; the negative
  // half is not.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(code_of("JOY_AXIS_1_POS")));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(code_of("JOY_AXIS_1_NEG")));
  // A binding for axis 0 does not match an event from axis 1, so this returns false.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(code_of("JOY_AXIS_0_POS"), &beyond, nullptr));

  SDL_JoystickSetVirtualAxis(stick, 1, -15999);
  // At -15999, the value falls short of the capture threshold on the negative side, so nothing is
  // captured.
  EXPECT_EQ(capture(only(pump(), SDL_JOYAXISMOTION, id)), 0);

  // Rising: once per press, however many axis events follow.
  const std::int32_t negative = code_of(prefix + "A1-");
  bool state = false;
  std::vector<bool> rises;
  // Trace with state starting false: -20000 presses (true), -25000 and -30000 stay pressed
  // (false), 0 releases (false). Then -17000 presses again (true), -16000 is not beyond the
  // threshold and releases (false), and -32768 presses (true).
  for (int value : {-20000, -25000, -30000, 0, -17000, -16000, -32768}) {
    SDL_JoystickSetVirtualAxis(stick, 1, static_cast<Sint16>(value));
    const SDL_Event event = only(pump(), SDL_JOYAXISMOTION, id);
    rises.push_back(tessarin_gb_runtime_key_config_binding_rising(negative, &event, &state));
  }
  EXPECT_EQ(rises, (std::vector<bool>{true, false, false, false, true, false, true}));
  // A null event never rises and leaves the stored state as it was.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_rising(negative, nullptr, &state));
  EXPECT_TRUE(state);

  // A diagonal hat is captured as UP; RIGHT bindings see it pressed too.
  SDL_JoystickSetVirtualHat(stick, 1, SDL_HAT_RIGHTUP);
  const SDL_Event diagonal = only(pump(), SDL_JOYHATMOTION, id);
  EXPECT_EQ(name_of(tessarin_gb_runtime_key_config_code_from_event(&diagonal)), prefix + "H1UP");
  // The diagonal holds both RIGHT and UP, so the scoped RIGHT, the unscoped RIGHT and the scoped
  // UP all match and read as pressed.
  for (const std::string &name : {prefix + "H1RIGHT", std::string("JOY_HAT_1_RIGHT"), prefix + "H1UP"}) {
    pressed = false;
    EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(code_of(name), &diagonal, &pressed)) << name;
    EXPECT_TRUE(pressed) << name;
    EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(code_of(name))) << name;
  }
  pressed = true;
  // LEFT concerns this hat, so the event matches, but it reports LEFT as released.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(code_of(prefix + "H1LEFT"), &diagonal, &pressed));
  EXPECT_FALSE(pressed);
  // A binding for hat 0 does not match an event from hat 1.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(code_of(prefix + "H0UP"), &diagonal, nullptr));
  SDL_JoystickSetVirtualHat(stick, 1, SDL_HAT_LEFTDOWN);
  // As with RIGHTUP, the vertical part of a diagonal wins the capture: LEFTDOWN is captured as
  // DOWN.
  EXPECT_EQ(name_of(capture(only(pump(), SDL_JOYHATMOTION, id))), prefix + "H1DOWN");
  SDL_JoystickSetVirtualHat(stick, 1, SDL_HAT_CENTERED);
  EXPECT_EQ(capture(only(pump(), SDL_JOYHATMOTION, id)), 0);

  // Buttons: the down event captures, the up event does not.
  SDL_JoystickSetVirtualButton(stick, 11, 1);
  const SDL_Event button_down = only(pump(), SDL_JOYBUTTONDOWN, id);
  EXPECT_EQ(name_of(tessarin_gb_runtime_key_config_code_from_event(&button_down)), prefix + "B11");
  // The unscoped button binding reads the held button from any tracked device.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_pressed(code_of("JOY_BUTTON_11")));
  SDL_JoystickSetVirtualButton(stick, 11, 0);
  EXPECT_EQ(capture(only(pump(), SDL_JOYBUTTONUP, id)), 0);
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(code_of(prefix + "B11")));

  // Inputs past what a stored name can say are not captured: the settings
  // text would never load again.
  SDL_Event wide = button_down;
  // These events are edited by hand, without touching the device, to probe the name limits: button
  // 127, hat 15 and axis 31 are the highest that capture.
  wide.jbutton.button = 127;
  EXPECT_EQ(name_of(capture(wide)), prefix + "B127");
  wide.jbutton.button = 128;
  EXPECT_EQ(capture(wide), 0);
  SDL_Event far_hat = diagonal;
  far_hat.jhat.hat = 15;
  EXPECT_EQ(name_of(capture(far_hat)), prefix + "H15UP");
  far_hat.jhat.hat = 16;
  EXPECT_EQ(capture(far_hat), 0);
  SDL_Event far_axis = beyond;
  far_axis.jaxis.axis = 32;
  EXPECT_EQ(capture(far_axis), 0);
}

TEST_F(Devices, ButtonMasksForAList) {
  const SDL_JoystickID id = attach(false);
  pump_devices();
  SDL_Joystick *stick = joystick(id);
  ASSERT_NE(stick, nullptr);
  const std::string prefix = "JOY@" + identity_of(id) + ":";
  // Button 2 is bound twice: once unscoped, once to this device.
  const std::int32_t list[8] = {code_of("JOY_HAT_0_RIGHT"), code_of("JOY_HAT_0_LEFT"), code_of("JOY_HAT_0_UP"),
                                code_of("JOY_HAT_0_DOWN"),  code_of("JOY_BUTTON_2"),   code_of(prefix + "B2"),
                                SDLK_RSHIFT,                SDLK_RETURN};
  // Both masks start at 0xFF to show that each call overwrites them.
  std::uint8_t pressed_mask = 0xFF;
  std::uint8_t released_mask = 0xFF;

  SDL_JoystickSetVirtualButton(stick, 2, 1);
  const SDL_Event down = only(pump(), SDL_JOYBUTTONDOWN, id);
  tessarin_gb_runtime_key_config_buttons_for_event(list, &down, &pressed_mask, &released_mask);
  // Bit i stands for list position i. The button-2 press hits positions 4 and 5 (0x10 | 0x20 =
  // 0x30), the unscoped and the scoped binding, and releases nothing.
  EXPECT_EQ(pressed_mask, 0x30);
  EXPECT_EQ(released_mask, 0x00);
  bool pressed = false;
  // The single-call form returns the same bits and reports the press through the flag.
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_event(list, &down, &pressed), 0x30);
  EXPECT_TRUE(pressed);

  SDL_JoystickSetVirtualButton(stick, 2, 0);
  const SDL_Event up = only(pump(), SDL_JOYBUTTONUP, id);
  // A null released mask is allowed, and the pressed mask still drops to 0.
  tessarin_gb_runtime_key_config_buttons_for_event(list, &up, &pressed_mask, nullptr);
  EXPECT_EQ(pressed_mask, 0x00);
  // The up event concerns the same positions (0x30), now with the flag cleared.
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_event(list, &up, &pressed), 0x30);
  EXPECT_FALSE(pressed);

  // Hat to UP+RIGHT: both pressed, LEFT and DOWN released by the same event.
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
  const SDL_Event hat = only(pump(), SDL_JOYHATMOTION, id);
  tessarin_gb_runtime_key_config_buttons_for_event(list, &hat, &pressed_mask, &released_mask);
  // Positions 0 (RIGHT) and 2 (UP) give 0x05 pressed. Positions 1 (LEFT) and 3 (DOWN) give 0x0A
  // released.
  EXPECT_EQ(pressed_mask, 0x05);
  EXPECT_EQ(released_mask, 0x0A);
  // For this hat event, the single-call form returns only the pressed positions, 0x05, not the
  // released 0x0A.
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_event(list, &hat, nullptr), 0x05);

  // An event that concerns no position: 0, and the flag is left alone.
  SDL_JoystickSetVirtualButton(stick, 7, 1);
  const SDL_Event other = only(pump(), SDL_JOYBUTTONDOWN, id);
  pressed = true;
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_event(list, &other, &pressed), 0);
  EXPECT_TRUE(pressed);
  // A null event clears both masks.
  tessarin_gb_runtime_key_config_buttons_for_event(list, nullptr, &pressed_mask, &released_mask);
  EXPECT_EQ(pressed_mask | released_mask, 0);

  // button_for_key returns the bit of the position holding that exact code: RETURN at position 7
  // gives 0x80, JOY_BUTTON_2 at position 4 gives 0x10. A code absent from the list gives 0.
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_key(list, SDLK_RETURN), 0x80);
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_key(list, code_of("JOY_BUTTON_2")), 0x10);
  EXPECT_EQ(tessarin_gb_runtime_key_config_button_for_key(list, SDLK_a), 0);
}

TEST_F(Devices, KeyEventsRepeatsAndKeyboardPolling) {
  // A hand-built key event, so no device is involved.
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_RETURN;
  event.key.keysym.scancode = SDL_SCANCODE_RETURN;
  event.key.state = SDL_PRESSED;
  bool pressed = false;
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(SDLK_RETURN, &event, &pressed));
  EXPECT_TRUE(pressed);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_event(&event), SDLK_RETURN);
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(SDLK_a, &event, nullptr));
  // Key repeats are neither matched, captured nor counted as rising.
  event.key.repeat = 1;
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(SDLK_RETURN, &event, &pressed));
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_event(&event), 0);
  bool state = false;
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_rising(SDLK_RETURN, &event, &state));
  event.key.repeat = 0;
  // The first real press rises once. Further calls with the same down event find the state already
  // true and return false.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_rising(SDLK_RETURN, &event, &state));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_rising(SDLK_RETURN, &event, &state));
  // A null state pointer yields false.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_rising(SDLK_RETURN, &event, nullptr));
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  // Key up matches with pressed cleared. The rising call then stores false as the state without
  // reporting a rise.
  EXPECT_TRUE(tessarin_gb_runtime_key_config_binding_matches_event(SDLK_RETURN, &event, &pressed));
  EXPECT_FALSE(pressed);
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_event(&event), 0);
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_rising(SDLK_RETURN, &event, &state));
  EXPECT_FALSE(state);
  // Null events never match and capture 0.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_matches_event(SDLK_RETURN, nullptr, &pressed));
  EXPECT_EQ(tessarin_gb_runtime_key_config_code_from_event(nullptr), 0);

  // No key is down on the dummy video driver's keyboard.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(SDLK_RETURN));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(0x40001234));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_pressed(code_of("PAD_A"))) << "no controller open";
}

TEST_F(Devices, BindingToN64) {
  // All outputs start at 7 to show which ones the call overwrites.
  int index = 7;
  int kind = 7;
  int number = 7;
  int detail = 7;
  ASSERT_TRUE(tessarin_gb_runtime_key_config_binding_to_n64(SDLK_RETURN, &index, &kind, &number, &detail));
  // Keyboard bindings map to index -1, kind 1 and the key's scancode as the number, with detail 0.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(number, SDL_SCANCODE_RETURN);
  EXPECT_EQ(detail, 0);
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_to_n64(0x40001234, &index, &kind, &number, &detail));
  // A null output pointer makes the call fail.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_to_n64(SDLK_RETURN, nullptr, &kind, &number, &detail));
  const std::int32_t hat_1_left = code_of("JOY_HAT_1_LEFT");
  // Joystick bindings need an open device to supply an index, so with none attached this fails.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_to_n64(hat_1_left, &index, &kind, &number, &detail))
      << "no device open";

  const SDL_JoystickID stick = attach(false);
  const SDL_JoystickID pad = attach(true);
  pump_devices();
  const int stick_index = device_index(stick);
  const int pad_index = device_index(pad);
  struct row {
    std::string binding;
    int index;
    int kind;
    int number;
    int detail;
  };
  const std::string stick_prefix = "JOY@" + identity_of(stick) + ":";
  const std::string pad_prefix = "JOY@" + identity_of(pad) + ":";
  // Kinds in these rows: 2 is a button with detail 0, 3 is an axis with detail +1 or -1 for the
  // side, and 4 is a hat with the SDL hat direction as detail. Unscoped joystick bindings are
  // expected on the stick, which was attached first.
  const row rows[] = {
      {"JOY_HAT_1_LEFT", stick_index, 4, 1, SDL_HAT_LEFT},
      {"JOY_BUTTON_9", stick_index, 2, 9, 0},
      {"JOY_AXIS_3_NEG", stick_index, 3, 3, -1},
      {pad_prefix + "B5", pad_index, 2, 5, 0},
      {pad_prefix + "A2+", pad_index, 3, 2, 1},
      {stick_prefix + "H0DOWN", stick_index, 4, 0, SDL_HAT_DOWN},
      // Game-controller inputs go through the controller's mapping.
      {"PAD_A", pad_index, 2, 0, 0},
      {"PAD_DPAD_RIGHT", pad_index, 2, 14, 0},
      {"PAD_LT_POS", pad_index, 3, 4, 1},
      {"PAD_LY_NEG", pad_index, 3, 1, -1},
      {"PAD@" + identity_of(pad) + ":RX-", pad_index, 3, 2, -1},
  };
  for (const row &r : rows) {
    const std::int32_t code = code_of(r.binding);
    ASSERT_NE(code, 0) << r.binding;
    ASSERT_TRUE(tessarin_gb_runtime_key_config_binding_to_n64(code, &index, &kind, &number, &detail)) << r.binding;
    EXPECT_EQ(index, r.index) << r.binding;
    EXPECT_EQ(kind, r.kind) << r.binding;
    EXPECT_EQ(number, r.number) << r.binding;
    EXPECT_EQ(detail, r.detail) << r.binding;
  }
  // A controller input scoped to a plain joystick has no device to map it.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_binding_to_n64(code_of("PAD@" + identity_of(stick) + ":A"), &index,
                                                             &kind, &number, &detail));
}

// A table of sixteen devices is filled with seventeen identical sticks.
TEST_F(Devices, AFullTableLeavesTheSeventeenthClosedUntilThereIsRoom) {
  std::vector<SDL_JoystickID> ids;
  for (int i = 0; i < 17; ++i) {
    ids.push_back(attach(false));
  }
  // The open call stops at the table's capacity of 16.
  EXPECT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 16);
  pump_devices();  // the 17 device-added events find the table full
  // The seventeenth device is not open anywhere, so SDL has no handle for its instance id.
  EXPECT_EQ(joystick(ids[16]), nullptr);
  EXPECT_EQ(identity_of(ids[16]), "");
  // Identical descriptions keep counting ordinals, so the sixteenth stick gets ordinal 15.
  EXPECT_EQ(identity_of(ids[15]), expected_identity(joystick(ids[15]), 15));

  ASSERT_EQ(SDL_JoystickDetachVirtual(device_index(ids[3])), 0);
  pump_devices();
  EXPECT_EQ(identity_of(ids[3]), "");
  // Removing the fourth stick frees a slot, but the waiting device is only opened by this explicit
  // call, which returns 1.
  EXPECT_EQ(tessarin_gb_runtime_key_config_open_game_controllers(), 1);
  ASSERT_NE(joystick(ids[16]), nullptr);
  // The newcomer gets ordinal 16 rather than the freed ordinal 3.
  EXPECT_EQ(identity_of(ids[16]), expected_identity(joystick(ids[16]), 16));
}

}  // namespace
