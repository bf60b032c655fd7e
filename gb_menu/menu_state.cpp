/*
 * Sets the menu's start values, keeps the status line and row tables, and changes each row when
 * the user steps it left or right. tessarin_gb_runtime_menu_cycle_selected dispatches on the
 * selected row: speed, scale and mode wrap around, while the RTC offset stops at its limit. Text
 * rows are reached through row_value and row_value_capacity. The save_failed flag links the status
 * calls: set_save_status sets it on failure, set_status clears it, and set_ready keeps a failure
 * message instead of showing READY. validate_launch_selection checks the cart names before a
 * start.
 */
#include "gb_menu/menu_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gb_menu/menu_paths.h"
#include "gb_runtime/net_compat.h"
#include "gb_runtime/string_util.h"

namespace {

// Looked up by mode number; cycle_mode keeps the mode within 0 to MODE_COUNT - 1.
constexpr const char *mode_names[TESSARIN_GB_RUNTIME_MENU_MODE_COUNT] = {
    "SELF", "SERVER1", "SERVER2", "CLIENT", "LAN REMOTE", "SCREENSHOT VIEW", "KEY CONFIG"};

// Looked up by row number, in the same order as the values array in tessarin_gb_runtime_menu_draw.
constexpr const char *row_labels[TESSARIN_GB_RUNTIME_MENU_ROW_COUNT] = {
    "START", "SLOT1 CART", "SLOT2 CART", "MODE",       "SPEED",        "DISCOVER",
    "HOST",  "PORT",       "CLIENT CART", "RTC OFFSET", "DISPLAY SCALE"};

void cycle_mode(tessarin_gb_runtime_menu_state *state, int direction) {
  const std::int32_t old_mode = state->mode;
  std::int32_t mode = old_mode + direction;
  // Wraps both ways: stepping back from 0 gives the last mode, and stepping past the last gives 0.
  if (mode < 0) {
    mode = TESSARIN_GB_RUNTIME_MENU_MODE_COUNT - 1;
  } else if (mode >= TESSARIN_GB_RUNTIME_MENU_MODE_COUNT) {
    mode = 0;
  }
  state->mode = mode;
  // Only the untouched default follows the mode; a port the user typed stays.
  const bool was_lan = old_mode == TESSARIN_GB_RUNTIME_MENU_MODE_LAN_REMOTE;
  const bool is_lan = mode == TESSARIN_GB_RUNTIME_MENU_MODE_LAN_REMOTE;
  if (!was_lan && is_lan && std::strcmp(state->port, TESSARIN_GB_RUNTIME_MENU_DEFAULT_PORT) == 0) {
    (void)tessarin_gb_runtime_copy_text(state->port, sizeof(state->port), TESSARIN_GB_RUNTIME_MENU_LAN_REMOTE_PORT);
  } else if (was_lan && !is_lan && std::strcmp(state->port, TESSARIN_GB_RUNTIME_MENU_LAN_REMOTE_PORT) == 0) {
    (void)tessarin_gb_runtime_copy_text(state->port, sizeof(state->port), TESSARIN_GB_RUNTIME_MENU_DEFAULT_PORT);
  }
}

}  // namespace

void tessarin_gb_runtime_menu_state_init_values(tessarin_gb_runtime_menu_state *state, const char *host) {
  // Every field not set below starts at zero, false or empty, such as slot1, slot2, row and
  // rtc_offset_minutes.
  std::memset(state, 0, sizeof(*state));
  bool have_host = false;
  if (host != nullptr) {
    have_host = tessarin_gb_runtime_copy_text(state->host, sizeof(state->host), host);
  } else {
    have_host = tessarin_gb_runtime_detect_local_ipv4(state->host, sizeof(state->host));
  }
  // A failed copy or detection, or an empty result, falls back to the loopback address.
  if (!have_host || state->host[0] == '\0') {
    (void)tessarin_gb_runtime_copy_text(state->host, sizeof(state->host), "127.0.0.1");
  }
  (void)tessarin_gb_runtime_copy_text(state->port, sizeof(state->port), TESSARIN_GB_RUNTIME_MENU_DEFAULT_PORT);
  state->client_cart = true;
  state->discover = true;
  tessarin_gb_runtime_menu_set_status(state, "READY");
  state->speed = 1;
  state->scale = 0;
}

void tessarin_gb_runtime_menu_set_status(tessarin_gb_runtime_menu_state *state, const char *text) {
  (void)tessarin_gb_runtime_copy_text(state->status, sizeof(state->status), text);
  state->save_failed = false;
}

void tessarin_gb_runtime_menu_set_save_status(tessarin_gb_runtime_menu_state *state, int result, const char *saved,
                                             const char *failed) {
  tessarin_gb_runtime_menu_set_status(state, result == 0 ? saved : failed);
  // This is set after set_status, which clears it, so a failure stays for set_ready to see.
  state->save_failed = result != 0;
}

void tessarin_gb_runtime_menu_set_ready(tessarin_gb_runtime_menu_state *state) {
  if (!state->save_failed) {
    tessarin_gb_runtime_menu_set_status(state, "READY");
  }
}

const char *tessarin_gb_runtime_menu_mode_name(int mode) {
  if (mode < 0 || mode >= TESSARIN_GB_RUNTIME_MENU_MODE_COUNT) {
    return mode_names[0];
  }
  return mode_names[mode];
}

const char *tessarin_gb_runtime_menu_row_label(int row) {
  if (row < 0 || row >= TESSARIN_GB_RUNTIME_MENU_ROW_COUNT) {
    return "UNKNOWN";
  }
  return row_labels[row];
}

char *tessarin_gb_runtime_menu_row_value(tessarin_gb_runtime_menu_state *state, int row) {
  switch (row) {
    case TESSARIN_GB_RUNTIME_MENU_ROW_SLOT1:
      return state->slot1;
    case TESSARIN_GB_RUNTIME_MENU_ROW_SLOT2:
      return state->slot2;
    case TESSARIN_GB_RUNTIME_MENU_ROW_HOST:
      return state->host;
    case TESSARIN_GB_RUNTIME_MENU_ROW_PORT:
      return state->port;
    default:
      return nullptr;
  }
}

std::size_t tessarin_gb_runtime_menu_row_value_capacity(int row) {
  if (row == TESSARIN_GB_RUNTIME_MENU_ROW_HOST) {
    return sizeof(tessarin_gb_runtime_menu_state::host);
  }
  if (row == TESSARIN_GB_RUNTIME_MENU_ROW_PORT) {
    return sizeof(tessarin_gb_runtime_menu_state::port);
  }
  // Every other row, the slot rows included, is given 512 bytes.
  return 512;
}

void tessarin_gb_runtime_menu_append_text(char *text, std::size_t capacity, const char *addition) {
  if (text == nullptr || addition == nullptr || capacity == 0) {
    return;
  }
  // The terminator is looked for only within capacity, so a buffer holding none is left alone. A
  // full buffer (length capacity - 1) takes nothing more.
  const void *end = std::memchr(text, '\0', capacity);
  if (end == nullptr) {
    return;
  }
  const std::size_t length = static_cast<std::size_t>(static_cast<const char *>(end) - text);
  if (length + 1 >= capacity) {
    return;
  }
  // Example: capacity 8 holding "abc" leaves room 4, so adding "defgh" gives "abcdefg".
  std::size_t room = capacity - 1 - length;
  std::size_t add = std::strlen(addition);
  if (add > room) {
    add = room;
  }
  std::memcpy(text + length, addition, add);
  text[length + add] = '\0';
}

void tessarin_gb_runtime_menu_cycle_selected(tessarin_gb_runtime_menu_state *state, int direction) {
  switch (state->row) {
    case TESSARIN_GB_RUNTIME_MENU_ROW_SLOT1:
      tessarin_gb_runtime_choice_list_cycle(&state->roms, state->slot1, sizeof(state->slot1), direction);
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_SLOT2:
      tessarin_gb_runtime_choice_list_cycle_optional(&state->roms, state->slot2, sizeof(state->slot2), direction);
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_MODE:
      cycle_mode(state, direction);
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_SPEED: {
      if (state->mode != TESSARIN_GB_RUNTIME_MENU_MODE_SELF) {
        tessarin_gb_runtime_menu_set_status(state, "SPEED SELF ONLY");
        break;
      }
      const long speed = static_cast<long>(state->speed) + direction;
      // The sum is done in long, so stepping below zero gives a negative number instead of
      // wrapping the unsigned value. Speed cycles 1 to 4: down from 1 gives 4, up from 4 gives 1.
      state->speed = speed <= 0 ? 4u : (speed > 4 ? 1u : static_cast<std::uint32_t>(speed));
      break;
    }
    case TESSARIN_GB_RUNTIME_MENU_ROW_DISCOVER:
      state->discover = !state->discover;
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_CLIENT_CART:
      state->client_cart = !state->client_cart;
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_RTC_OFFSET:
      if (state->mode != TESSARIN_GB_RUNTIME_MENU_MODE_SELF) {
        tessarin_gb_runtime_menu_set_status(state, "RTC OFFSET SELF ONLY");
        break;
      }
      // The offset stops at plus or minus LIMIT minutes instead of wrapping. A direction of 0
      // counts as a step down.
      if (direction > 0) {
        if (state->rtc_offset_minutes < TESSARIN_GB_RUNTIME_MENU_RTC_OFFSET_LIMIT) {
          ++state->rtc_offset_minutes;
        }
      } else if (state->rtc_offset_minutes > -TESSARIN_GB_RUNTIME_MENU_RTC_OFFSET_LIMIT) {
        --state->rtc_offset_minutes;
      }
      break;
    case TESSARIN_GB_RUNTIME_MENU_ROW_DISPLAY_SCALE: {
      const long scale = static_cast<long>(state->scale) + direction;
      // Scale cycles 0 to 6 the same way, and scale_changed is set on every step of this row.
      state->scale = scale < 0 ? 6u : (scale > 6 ? 0u : static_cast<std::uint32_t>(scale));
      state->scale_changed = true;
      break;
    }
    default:
      break;
  }
}

int tessarin_gb_runtime_menu_format_rtc_offset(int minutes, char *buffer, std::size_t size) {
  const char sign = minutes < 0 ? '-' : '+';
  // Widened so that the most negative int has an absolute value.
  const long long magnitude = minutes < 0 ? -static_cast<long long>(minutes) : minutes;
  // Example: -90 gives "-01:30" and 5 gives "+00:05"; hours above 99 take more digits. It returns
  // snprintf's result, the full length wanted.
  return std::snprintf(buffer, size, "%c%02lld:%02lld", sign, magnitude / 60, magnitude % 60);
}

bool tessarin_gb_runtime_menu_validate_launch_selection(tessarin_gb_runtime_menu_state *state) {
  if (!tessarin_gb_runtime_menu_rom_file_exists_in_roms(state->slot1)) {
    tessarin_gb_runtime_menu_set_status(state, "SLOT1 MUST BE A FILE IN ROMS/");
    return false;
  }
  // LAN REMOTE does not use SLOT2, and an empty SLOT2 is allowed, so neither case checks further.
  if (state->mode == TESSARIN_GB_RUNTIME_MENU_MODE_LAN_REMOTE || state->slot2[0] == '\0') {
    return true;
  }
  if (!tessarin_gb_runtime_menu_rom_file_exists_in_roms(state->slot2)) {
    tessarin_gb_runtime_menu_set_status(state, "SLOT2 MUST BE A FILE IN ROMS/");
    return false;
  }
  // The names are compared byte for byte.
  if (std::strcmp(state->slot1, state->slot2) == 0) {
    tessarin_gb_runtime_menu_set_status(state, "SLOT1 AND SLOT2 CART MUST DIFFER");
    return false;
  }
  return true;
}
