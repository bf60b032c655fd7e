// A stand-in Mupen64Plus core for whole sessions of the runtime: it records
// every call (session_fake_log.h), fails the calls named in FAKE_FAIL, and
// simulates an emulation run inside EXECUTE. Further switches, all read from
// the environment:
//   FAKE_FRAME_MS          sleep between two frames (default 2)
//   FAKE_MAX_FRAMES        EXECUTE returns on its own after this many frames
//                          (default 3000)
//   FAKE_STOP_IGNORE       accept the first N STOP commands but keep running
//   FAKE_SCREENSHOT_RESULT 1 or 0: report that outcome through the state
//                          callback (parameter 12) on the frame after an
//                          accepted TAKE_NEXT_SCREENSHOT
//   FAKE_PAUSE_AT_FRAME    report the paused state (3) before this frame and
//                          run no frame until RESUME or STOP, or until
//                          FAKE_PAUSE_MAX_MS (default 5000) have passed
//   FAKE_EXECUTE_APPEND    a file that EXECUTE grows by one byte before the
//                          first frame
//   FAKE_GB_RAM_MARK       text that EXECUTE writes at the start of every GB
//                          cart RAM file the media loader names, as a game's
//                          save would
//   FAKE_GB_RAM_REWRITE    1: on every frame EXECUTE rewrites every GB cart
//                          RAM file the media loader named, whole, with the
//                          byte (frame % 250) + 1, as a game saving often
//                          would
//   FAKE_BREAK_THREADS     1: after SET_MEDIA_LOADER no new thread of the
//                          process can start (glibc only), until CoreShutdown
// Commands issued while EXECUTE runs are logged with " frame=F ms=T" (the
// frame being run, milliseconds since EXECUTE began); what the fake itself
// did is logged as notes ("Execute begin", "Execute end stop frames=N",
// "Pause begin", "MediaLoader 0 rom=... ram=...", ...). Failed calls return
// M64ERR_INPUT_INVALID, whose CoreErrorMessage is "fake core error 5".
// Variants: SESSION_FAKE_CORE_NO_SAVE_FILE lacks ConfigSaveFile, the last
// symbol the runtime resolves; SESSION_FAKE_CORE_NO_TRANSFER_PAK lacks
// TessarinSetTransferPakMemory.
#define M64P_CORE_PROTOTYPES 1
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "platform/file.h"
#include "tests/fakes/session_fake_log.h"

#if defined(__GLIBC__)
#include <pthread.h>
#endif

#ifndef SESSION_FAKE_CORE_NAME
#define SESSION_FAKE_CORE_NAME "Fake Session Core"
#endif

using session_fake::note;
using session_fake::record;

namespace {

constexpr m64p_error forced_error = M64ERR_INPUT_INVALID;
constexpr int screenshot_captured_param = 12;

// One Transfer Pak slot as the product's core build reads it.
struct transfer_pak_slot {
  std::uint8_t *ram;
  std::uint64_t ram_size;
  std::uint8_t rtc[48];
  std::int32_t has_rtc;
};

struct section {
  char name[64];
};

constexpr int max_sections = 64;
section g_sections[max_sections];
int g_section_count = 0;

bool g_started = false;
bool g_rom_open = false;
bool g_attached[6] = {};
void *g_debug_context = nullptr;
ptr_DebugCallback g_debug = nullptr;
void *g_state_context = nullptr;
ptr_StateCallback g_state = nullptr;
m64p_frame_callback g_frame_callback = nullptr;
const m64p_media_loader *g_media_loader = nullptr;
const transfer_pak_slot *g_transfer_pak = nullptr;
int g_transfer_pak_count = 0;

std::atomic<bool> g_executing{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_paused{false};
std::atomic<bool> g_resumed{false};
std::atomic<bool> g_screenshot_pending{false};
std::atomic<long> g_stops_to_ignore{0};
std::atomic<unsigned> g_frame{0};
std::atomic<std::int64_t> g_execute_start_ms{0};

#if defined(__GLIBC__)
bool g_threads_broken = false;
pthread_attr_t g_saved_thread_attr;
#endif

const char *const g_error_texts[] = {
    "fake core error 0",  "fake core error 1",  "fake core error 2",  "fake core error 3",  "fake core error 4",
    "fake core error 5",  "fake core error 6",  "fake core error 7",  "fake core error 8",  "fake core error 9",
    "fake core error 10", "fake core error 11", "fake core error 12", "fake core error 13", "fake core error 14",
};

const char *section_name(m64p_handle handle) {
  for (int i = 0; i < g_section_count; ++i) {
    if (handle == &g_sections[i]) {
      return g_sections[i].name;
    }
  }
  return "?";
}

void report_state(int value) {
  if (g_state != nullptr) {
    g_state(g_state_context, M64CORE_EMU_STATE, value);
  }
}

// " frame=F ms=T" while EXECUTE runs, else nothing.
void execution_suffix(char *buffer, std::size_t size) {
  buffer[0] = '\0';
  if (g_executing.load()) {
    std::snprintf(buffer, size, " frame=%u ms=%lld", g_frame.load(),
                  static_cast<long long>(session_fake::now_ms() - g_execute_start_ms.load()));
  }
}

void break_threads() {
#if defined(__GLIBC__)
  if (g_threads_broken || pthread_getattr_default_np(&g_saved_thread_attr) != 0) {
    return;
  }
  // A default stack larger than the address space: every thread creation
  // that takes the defaults fails as it would when memory runs out.
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, static_cast<std::size_t>(1) << 46);
  if (pthread_setattr_default_np(&huge) == 0) {
    g_threads_broken = true;
    note("threads broken");
  }
  pthread_attr_destroy(&huge);
#else
  note("threads cannot be broken here");
#endif
}

void restore_threads() {
#if defined(__GLIBC__)
  if (g_threads_broken) {
    pthread_setattr_default_np(&g_saved_thread_attr);
    pthread_attr_destroy(&g_saved_thread_attr);
    g_threads_broken = false;
  }
#endif
}

// Saves are opened by UTF-8 path, as a core does, so a non-ASCII storage
// folder works on Windows too.
void grow_file(const char *path) {
  std::FILE *file = platform::file_open(path, "ab");
  if (file != nullptr) {
    std::fputc('+', file);
    std::fclose(file);
    note("grew %s", path);
  }
}

void write_mark(const char *path, const char *mark) {
  std::FILE *file = platform::file_open(path, "r+b");
  if (file == nullptr) {
    note("cannot write mark into %s", path);
    return;
  }
  std::fwrite(mark, 1, std::strlen(mark), file);
  std::fclose(file);
}

// The cart RAM files of this run, for FAKE_GB_RAM_REWRITE.
constexpr int max_carts = 4;
char g_cart_ram[max_carts][1024];
int g_cart_ram_count = 0;

void rewrite_cart_ram(long frame) {
  const unsigned char value = static_cast<unsigned char>(frame % 250 + 1);
  unsigned char block[4096];
  std::memset(block, value, sizeof(block));
  for (int i = 0; i < g_cart_ram_count; ++i) {
    std::FILE *file = platform::file_open(g_cart_ram[i], "r+b");
    if (file == nullptr) {
      continue;
    }
    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
      size = std::ftell(file);
    }
    std::rewind(file);
    // In blocks, as a game's save lands: a kill can fall between two.
    for (long done = 0; done < size;) {
      const long part = size - done < static_cast<long>(sizeof(block)) ? size - done : static_cast<long>(sizeof(block));
      std::fwrite(block, 1, static_cast<std::size_t>(part), file);
      std::fflush(file);
      done += part;
    }
    std::fclose(file);
  }
}

// What a core does with the media loader when the game starts: ask for the
// GB cart of every controller. The strings are the core's to free.
void load_gb_carts() {
  g_cart_ram_count = 0;
  if (g_media_loader == nullptr) {
    return;
  }
  const char *mark = session_fake::env_text("FAKE_GB_RAM_MARK");
  for (int port = 0; port < 4; ++port) {
    char *rom = g_media_loader->get_gb_cart_rom != nullptr
                    ? g_media_loader->get_gb_cart_rom(g_media_loader->cb_data, port)
                    : nullptr;
    char *ram = g_media_loader->get_gb_cart_ram != nullptr
                    ? g_media_loader->get_gb_cart_ram(g_media_loader->cb_data, port)
                    : nullptr;
    note("MediaLoader %d rom=%s ram=%s", port, rom != nullptr ? rom : "(none)", ram != nullptr ? ram : "(none)");
    if (mark != nullptr && ram != nullptr && ram[0] != '\0') {
      write_mark(ram, mark);
    }
    if (ram != nullptr && ram[0] != '\0' && g_cart_ram_count < max_carts &&
        std::strlen(ram) < sizeof(g_cart_ram[0])) {
      std::strcpy(g_cart_ram[g_cart_ram_count++], ram);
    }
    std::free(rom);
    std::free(ram);
  }
  if (g_media_loader->get_dd_rom != nullptr) {
    char *dd = g_media_loader->get_dd_rom(g_media_loader->cb_data);
    note("MediaLoader dd_rom=%s", dd != nullptr ? dd : "(none)");
    std::free(dd);
  }
}

// Reads every byte of the Transfer Pak memory the front end handed over;
// under AddressSanitizer a block freed too early shows here.
void touch_transfer_pak_memory() {
  for (int i = 0; i < g_transfer_pak_count; ++i) {
    unsigned sum = 0;
    for (std::uint64_t b = 0; b < g_transfer_pak[i].ram_size; ++b) {
      sum += g_transfer_pak[i].ram[b];
    }
    note("TransferPakMemory slot%d sum=%u", i + 1, sum);
  }
}

void wait_while_paused(long max_ms) {
  const std::int64_t until = session_fake::now_ms() + max_ms;
  g_resumed.store(false);
  g_paused.store(true);
  note("Pause begin");
  report_state(M64EMU_PAUSED);
  const char *ended_by = "timeout";
  while (session_fake::now_ms() < until) {
    if (g_stop.load()) {
      ended_by = "STOP";
      break;
    }
    if (g_resumed.load()) {
      ended_by = "RESUME";
      break;
    }
    session_fake::sleep_ms(2);
  }
  g_paused.store(false);
  note("Pause ended by %s", ended_by);
  if (!g_stop.load()) {
    report_state(M64EMU_RUNNING);
  }
}

m64p_error execute() {
  const long frame_ms = session_fake::env_number("FAKE_FRAME_MS", 2);
  const long max_frames = session_fake::env_number("FAKE_MAX_FRAMES", 3000);
  const long pause_at = session_fake::env_number("FAKE_PAUSE_AT_FRAME", -1);
  const long pause_max_ms = session_fake::env_number("FAKE_PAUSE_MAX_MS", 5000);
  const long screenshot_result = session_fake::env_number("FAKE_SCREENSHOT_RESULT", -1);
  const bool rewrite_ram = session_fake::env_number("FAKE_GB_RAM_REWRITE", 0) == 1;
  g_stops_to_ignore.store(session_fake::env_number("FAKE_STOP_IGNORE", 0));
  g_stop.store(false);
  g_frame.store(0);
  g_execute_start_ms.store(session_fake::now_ms());
  g_executing.store(true);
  note("Execute begin");
  if (const char *path = session_fake::env_text("FAKE_EXECUTE_APPEND")) {
    grow_file(path);
  }
  load_gb_carts();
  touch_transfer_pak_memory();
  report_state(M64EMU_RUNNING);
  long frames = 0;
  for (; frames < max_frames && !g_stop.load(); ++frames) {
    g_frame.store(static_cast<unsigned>(frames));
    if (frames == pause_at) {
      wait_while_paused(pause_max_ms);
      if (g_stop.load()) {
        break;
      }
    }
    if (screenshot_result >= 0 && g_screenshot_pending.exchange(false) && g_state != nullptr) {
      g_state(g_state_context, static_cast<m64p_core_param>(screenshot_captured_param),
              static_cast<int>(screenshot_result));
    }
    if (rewrite_ram) {
      rewrite_cart_ram(frames);
    }
    if (g_frame_callback != nullptr) {
      g_frame_callback(static_cast<unsigned>(frames));
    }
    if (!g_stop.load()) {
      session_fake::sleep_ms(frame_ms);
    }
  }
  const bool stopped = g_stop.load();
  touch_transfer_pak_memory();
  g_executing.store(false);
  report_state(M64EMU_STOPPED);
  note("Execute end %s frames=%ld", stopped ? "stop" : "cap", frames);
  return M64ERR_SUCCESS;
}

m64p_error stop() {
  if (!g_executing.load()) {
    note("STOP refused: not running");
    return M64ERR_INVALID_STATE;
  }
  long ignore = g_stops_to_ignore.load();
  while (ignore > 0 && !g_stops_to_ignore.compare_exchange_weak(ignore, ignore - 1)) {
  }
  if (ignore > 0) {
    note("STOP accepted but ignored");
    return M64ERR_SUCCESS;
  }
  g_stop.store(true);
  return M64ERR_SUCCESS;
}

}  // namespace

extern "C" {

EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type *type, int *version, int *api_version, const char **name,
                                        int *capabilities) {
  if (record("PluginGetVersion")) {
    return forced_error;
  }
  if (type != nullptr) *type = M64PLUGIN_CORE;
  if (version != nullptr) *version = 0x020509;
  if (api_version != nullptr) *api_version = 0x020001;
  if (name != nullptr) *name = SESSION_FAKE_CORE_NAME;
  if (capabilities != nullptr) *capabilities = 0;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreGetAPIVersions(int *config, int *debug, int *video_extension, int *extra) {
  if (record("CoreGetAPIVersions")) {
    return forced_error;
  }
  if (config != nullptr) *config = 0x020302;
  if (debug != nullptr) *debug = 0x020001;
  if (video_extension != nullptr) *video_extension = 0x030000;
  if (extra != nullptr) *extra = 0;
  return M64ERR_SUCCESS;
}

EXPORT const char *CALL CoreErrorMessage(m64p_error code) {
  record("CoreErrorMessage %d", static_cast<int>(code));
  const int index = static_cast<int>(code);
  if (index < 0 || index >= static_cast<int>(sizeof g_error_texts / sizeof g_error_texts[0])) {
    return "fake core error (out of range)";
  }
  return g_error_texts[index];
}

EXPORT m64p_error CALL CoreStartup(int api_version, const char *config_path, const char *data_path, void *context,
                                   ptr_DebugCallback debug, void *state_context, ptr_StateCallback state) {
  if (record("CoreStartup 0x%x %s %s %s", static_cast<unsigned>(api_version),
             config_path != nullptr ? config_path : "(null)", data_path != nullptr ? data_path : "(null)",
             context != nullptr ? static_cast<const char *>(context) : "(null)")) {
    return forced_error;
  }
  if (g_started) {
    return M64ERR_ALREADY_INIT;
  }
  g_started = true;
  g_debug_context = context;
  g_debug = debug;
  g_state_context = state_context;
  g_state = state;
  if (g_debug != nullptr) {
    g_debug(g_debug_context, M64MSG_INFO, "fake core started");
  }
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreShutdown(void) {
  if (record("CoreShutdown")) {
    return forced_error;
  }
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  restore_threads();
  g_started = false;
  g_debug = nullptr;
  g_state = nullptr;
  g_frame_callback = nullptr;
  g_media_loader = nullptr;
  g_transfer_pak = nullptr;
  g_transfer_pak_count = 0;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreAttachPlugin(m64p_plugin_type type, m64p_dynlib_handle handle) {
  if (record("CoreAttachPlugin %d %s", static_cast<int>(type), handle != nullptr ? "set" : "null")) {
    return forced_error;
  }
  const int index = static_cast<int>(type);
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  if (g_executing.load() || !g_rom_open || index < 1 || index > 4) {
    note("attach refused");
    return M64ERR_INVALID_STATE;
  }
  g_attached[index] = true;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreDetachPlugin(m64p_plugin_type type) {
  if (record("CoreDetachPlugin %d", static_cast<int>(type))) {
    return forced_error;
  }
  const int index = static_cast<int>(type);
  if (g_executing.load() || index < 1 || index > 4) {
    return M64ERR_INVALID_STATE;
  }
  g_attached[index] = false;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL CoreDoCommand(m64p_command command, int param_int, void *param_ptr) {
  char detail[128] = "";
  if (command == M64CMD_ROM_OPEN) {
    const auto *bytes = static_cast<const unsigned char *>(param_ptr);
    if (bytes != nullptr && param_int >= 4) {
      std::snprintf(detail, sizeof detail, " %d %02x%02x%02x%02x", param_int, bytes[0], bytes[1], bytes[2], bytes[3]);
    } else {
      std::snprintf(detail, sizeof detail, " %d", param_int);
    }
  } else if (command == M64CMD_SET_MEDIA_LOADER) {
    std::snprintf(detail, sizeof detail, " %d", param_int);
  }
  char suffix[64];
  execution_suffix(suffix, sizeof suffix);
  if (record("CoreDoCommand %d%s%s", static_cast<int>(command), detail, suffix)) {
    return forced_error;
  }
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  switch (command) {
    case M64CMD_ROM_OPEN:
      if (g_rom_open || param_ptr == nullptr || param_int < 1) {
        return M64ERR_INPUT_INVALID;
      }
      g_rom_open = true;
      return M64ERR_SUCCESS;
    case M64CMD_ROM_CLOSE:
      if (!g_rom_open || g_executing.load()) {
        return M64ERR_INVALID_STATE;
      }
      g_rom_open = false;
      return M64ERR_SUCCESS;
    case M64CMD_EXECUTE:
      if (!g_rom_open || g_executing.load()) {
        return M64ERR_INVALID_STATE;
      }
      return execute();
    case M64CMD_STOP:
      return stop();
    case M64CMD_RESUME:
      if (!g_executing.load()) {
        return M64ERR_INVALID_STATE;
      }
      g_resumed.store(true);
      return M64ERR_SUCCESS;
    case M64CMD_SET_FRAME_CALLBACK:
      g_frame_callback = reinterpret_cast<m64p_frame_callback>(param_ptr);
      return M64ERR_SUCCESS;
    case M64CMD_TAKE_NEXT_SCREENSHOT:
      if (!g_executing.load()) {
        return M64ERR_INVALID_STATE;
      }
      g_screenshot_pending.store(true);
      return M64ERR_SUCCESS;
    case M64CMD_SET_MEDIA_LOADER:
      if (param_int != static_cast<int>(sizeof(m64p_media_loader)) || param_ptr == nullptr) {
        return M64ERR_INPUT_INVALID;
      }
      g_media_loader = static_cast<const m64p_media_loader *>(param_ptr);
      if (session_fake::env_number("FAKE_BREAK_THREADS", 0) == 1) {
        break_threads();
      }
      return M64ERR_SUCCESS;
    default:
      return M64ERR_UNSUPPORTED;
  }
}

EXPORT m64p_error CALL ConfigOpenSection(const char *name, m64p_handle *handle) {
  if (record("ConfigOpenSection %s", name != nullptr ? name : "(null)")) {
    return forced_error;
  }
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  if (name == nullptr || handle == nullptr) {
    return M64ERR_INPUT_ASSERT;
  }
  for (int i = 0; i < g_section_count; ++i) {
    if (std::strcmp(g_sections[i].name, name) == 0) {
      *handle = &g_sections[i];
      return M64ERR_SUCCESS;
    }
  }
  if (g_section_count == max_sections || std::strlen(name) >= sizeof g_sections[0].name) {
    return M64ERR_NO_MEMORY;
  }
  std::snprintf(g_sections[g_section_count].name, sizeof g_sections[0].name, "%s", name);
  *handle = &g_sections[g_section_count];
  ++g_section_count;
  return M64ERR_SUCCESS;
}

EXPORT m64p_error CALL ConfigSetParameter(m64p_handle handle, const char *name, m64p_type type, const void *value) {
  char text[1100];
  if (value == nullptr) {
    std::snprintf(text, sizeof text, "(null)");
  } else if (type == M64TYPE_INT) {
    std::snprintf(text, sizeof text, "i:%d", *static_cast<const int *>(value));
  } else if (type == M64TYPE_BOOL) {
    // The core reads a bool parameter as an int.
    std::snprintf(text, sizeof text, "b:%d", *static_cast<const int *>(value));
  } else if (type == M64TYPE_FLOAT) {
    std::snprintf(text, sizeof text, "f:%g", static_cast<double>(*static_cast<const float *>(value)));
  } else if (type == M64TYPE_STRING) {
    std::snprintf(text, sizeof text, "s:%s", static_cast<const char *>(value));
  } else {
    std::snprintf(text, sizeof text, "?%d", static_cast<int>(type));
  }
  if (record("ConfigSetParameter %s %s %s", section_name(handle), name != nullptr ? name : "(null)", text)) {
    return forced_error;
  }
  if (!g_started) {
    return M64ERR_NOT_INIT;
  }
  return std::strcmp(section_name(handle), "?") == 0 ? M64ERR_INPUT_INVALID : M64ERR_SUCCESS;
}

#ifndef SESSION_FAKE_CORE_NO_SAVE_FILE
EXPORT m64p_error CALL ConfigSaveFile(void) {
  if (record("ConfigSaveFile")) {
    return forced_error;
  }
  return g_started ? M64ERR_SUCCESS : M64ERR_NOT_INIT;
}
#endif

#ifndef SESSION_FAKE_CORE_NO_TRANSFER_PAK
EXPORT m64p_error CALL TessarinSetTransferPakMemory(int enable, void *slots, int count) {
  char detail[512] = "";
  std::size_t used = 0;
  const auto *records = static_cast<const transfer_pak_slot *>(slots);
  for (int i = 0; records != nullptr && i < count && i < 4; ++i) {
    const int written =
        std::snprintf(detail + used, sizeof detail - used, " slot%d=%llu/rtc%d", i + 1,
                      static_cast<unsigned long long>(records[i].ram_size), static_cast<int>(records[i].has_rtc));
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof detail - used) {
      break;
    }
    used += static_cast<std::size_t>(written);
  }
  if (record("TessarinSetTransferPakMemory %d %d%s", enable, count, detail)) {
    return forced_error;
  }
  if (!g_started || g_rom_open) {
    return M64ERR_INVALID_STATE;
  }
  g_transfer_pak = enable != 0 ? records : nullptr;
  g_transfer_pak_count = enable != 0 && count > 0 && count <= 4 ? count : 0;
  return M64ERR_SUCCESS;
}
#endif

}  // extern "C"
