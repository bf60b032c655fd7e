// The one record the GB runtime menu shows and edits, its rows and modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb_menu/choice_list.h"

enum : std::int32_t {
  TESSARIN_GB_RUNTIME_MENU_MODE_SELF = 0,
  TESSARIN_GB_RUNTIME_MENU_MODE_SERVER1 = 1,
  TESSARIN_GB_RUNTIME_MENU_MODE_SERVER2 = 2,
  TESSARIN_GB_RUNTIME_MENU_MODE_CLIENT = 3,
  TESSARIN_GB_RUNTIME_MENU_MODE_LAN_REMOTE = 4,
  TESSARIN_GB_RUNTIME_MENU_MODE_SCREENSHOT_VIEW = 5,
  TESSARIN_GB_RUNTIME_MENU_MODE_KEY_CONFIG = 6,
  TESSARIN_GB_RUNTIME_MENU_MODE_COUNT = 7,
};

enum : std::int32_t {
  TESSARIN_GB_RUNTIME_MENU_ROW_START = 0,
  TESSARIN_GB_RUNTIME_MENU_ROW_SLOT1 = 1,
  TESSARIN_GB_RUNTIME_MENU_ROW_SLOT2 = 2,
  TESSARIN_GB_RUNTIME_MENU_ROW_MODE = 3,
  TESSARIN_GB_RUNTIME_MENU_ROW_SPEED = 4,
  TESSARIN_GB_RUNTIME_MENU_ROW_DISCOVER = 5,
  TESSARIN_GB_RUNTIME_MENU_ROW_HOST = 6,
  TESSARIN_GB_RUNTIME_MENU_ROW_PORT = 7,
  TESSARIN_GB_RUNTIME_MENU_ROW_CLIENT_CART = 8,
  TESSARIN_GB_RUNTIME_MENU_ROW_RTC_OFFSET = 9,
  TESSARIN_GB_RUNTIME_MENU_ROW_DISPLAY_SCALE = 10,
  TESSARIN_GB_RUNTIME_MENU_ROW_COUNT = 11,
};

// Capture targets of the key config screen.
enum : std::int32_t {
  TESSARIN_GB_RUNTIME_MENU_CAPTURE_NONE = 0,
  TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT1 = 1,
  TESSARIN_GB_RUNTIME_MENU_CAPTURE_SLOT2 = 2,
  TESSARIN_GB_RUNTIME_MENU_CAPTURE_UTILITY = 3,
};

inline constexpr std::int32_t TESSARIN_GB_RUNTIME_MENU_RTC_OFFSET_LIMIT = 1440;
inline constexpr const char *TESSARIN_GB_RUNTIME_MENU_DEFAULT_PORT = "25100";
inline constexpr const char *TESSARIN_GB_RUNTIME_MENU_LAN_REMOTE_PORT = "25170";

struct tessarin_gb_runtime_menu_state {
  tessarin_gb_runtime_choice_list roms;
  char slot1[512];
  char slot2[512];
  char host[128];
  char port[16];
  char slot1_keys_text[256];
  char slot2_keys_text[256];
  char fast_key_text[64];
  char screenshot_key_text[64];
  char escape_key_text[64];
  char turbo_hold_key_text[64];
  char reset_key_text[64];
  std::int32_t slot1_keys[8];
  std::int32_t slot2_keys[8];
  std::int32_t fast_key;
  std::int32_t screenshot_key;
  std::int32_t escape_key;
  std::int32_t turbo_hold_key;
  std::int32_t reset_key;
  std::int32_t rtc_offset_minutes;
  std::uint32_t speed;
  std::uint32_t scale;
  bool scale_changed;
  bool client_cart;
  bool discover;
  std::int32_t mode;
  std::int32_t row;
  bool editing;
  bool quit_confirm;
  bool quit_yes;
  std::int32_t capture_target;
  std::int32_t capture_step;
  bool capture_held;
  std::int32_t capture_held_code;
  std::int32_t capture_keys[8];
  char status[256];
  // `status` tells of a save that failed; leaving a sub-screen keeps it.
  bool save_failed;
};

// The start-up values without the bindings: every byte zero, `host` (the
// local IPv4 address, else "127.0.0.1"; null detects it), port "25100",
// client cart and discovery on, status "READY", speed 1, scale 0.
void tessarin_gb_runtime_menu_state_init_values(tessarin_gb_runtime_menu_state *state, const char *host);

// Mode name; any value outside 0 to 6 is "SELF".
const char *tessarin_gb_runtime_menu_mode_name(int mode);

// Row label; any other number is "UNKNOWN".
const char *tessarin_gb_runtime_menu_row_label(int row);

// The editable text of rows 1, 2, 6 and 7; null for every other row.
char *tessarin_gb_runtime_menu_row_value(tessarin_gb_runtime_menu_state *state, int row);
// 128 for HOST, 16 for PORT, 512 otherwise.
std::size_t tessarin_gb_runtime_menu_row_value_capacity(int row);

// Appends as much of `addition` as fits in `capacity` bytes (NUL included).
void tessarin_gb_runtime_menu_append_text(char *text, std::size_t capacity, const char *addition);

// Left (-1) / Right (+1) on the selected row.
void tessarin_gb_runtime_menu_cycle_selected(tessarin_gb_runtime_menu_state *state, int direction);

// "%c%02d:%02d" of the signed minutes; snprintf's result.
int tessarin_gb_runtime_menu_format_rtc_offset(int minutes, char *buffer, std::size_t size);

// Sets `status`; a save failure it told of is over.
void tessarin_gb_runtime_menu_set_status(tessarin_gb_runtime_menu_state *state, const char *text);
// Sets `status` after a save: `saved` for a result of 0, else `failed`, which
// stays until the next status.
void tessarin_gb_runtime_menu_set_save_status(tessarin_gb_runtime_menu_state *state, int result, const char *saved,
                                             const char *failed);
// Leaving a sub-screen: "READY", unless the status tells of a failed save.
void tessarin_gb_runtime_menu_set_ready(tessarin_gb_runtime_menu_state *state);

// True when the cart selection is usable; otherwise `status` says why.
bool tessarin_gb_runtime_menu_validate_launch_selection(tessarin_gb_runtime_menu_state *state);
