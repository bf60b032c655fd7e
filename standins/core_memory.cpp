#include "standins/core_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "n64_runtime/memory_session.h"
#include "platform/anonymous_file.h"

namespace {

constexpr int max_slots = 4;
constexpr std::size_t rtc_size = sizeof(transfer_pak_memory_slot::rtc);

struct served_slots {
  std::mutex lock;
  platform::anonymous_file files[max_slots];

  ~served_slots() {
    for (platform::anonymous_file &file : files) {
      platform::anonymous_file_close(&file);
    }
  }
};

served_slots &served() {
  static served_slots slots;
  return slots;
}

std::atomic<standin_gb_cart_ram_fn> g_runtime_ram{nullptr};

bool make_file(const transfer_pak_memory_slot &record, int slot, platform::anonymous_file *out) {
  std::vector<unsigned char> image(static_cast<std::size_t>(record.ram_size));
  if (!image.empty()) {
    std::memcpy(image.data(), record.ram, image.size());
  }
  if (record.has_rtc == 1) {
    image.insert(image.end(), record.rtc, record.rtc + rtc_size);
  }
  char name[32];
  std::snprintf(name, sizeof name, "tessarin-gb-ram-%d", slot + 1);
  return platform::anonymous_file_create(name, image.data(), image.size(), out);
}

void swap_in(platform::anonymous_file (&files)[max_slots]) {
  served_slots &s = served();
  std::lock_guard<std::mutex> guard(s.lock);
  for (int i = 0; i < max_slots; ++i) {
    platform::anonymous_file_close(&s.files[i]);
    s.files[i] = files[i];
  }
}

}  // namespace

m64p_error standin_memory_set(int enable, const void *slots, int count) {
  platform::anonymous_file files[max_slots];
  if (enable == 0) {
    swap_in(files);
    return M64ERR_SUCCESS;
  }
  if (const m64p_error error = standin_memory_check(slots, count); error != M64ERR_SUCCESS) {
    return error;
  }
  const auto *records = static_cast<const transfer_pak_memory_slot *>(slots);
  for (int i = 0; i < count; ++i) {
    // A slot without a RAM image stays out of memory mode.
    if (records[i].ram != nullptr && !make_file(records[i], i, &files[i])) {
      for (platform::anonymous_file &file : files) {
        platform::anonymous_file_close(&file);
      }
      swap_in(files);
      return M64ERR_SYSTEM_FAIL;
    }
  }
  swap_in(files);
  return M64ERR_SUCCESS;
}

void standin_memory_clear() {
  platform::anonymous_file files[max_slots];
  swap_in(files);
}

bool standin_memory_path(int controller, char *buffer, std::size_t size) {
  if (controller < 0 || controller >= max_slots) {
    return false;
  }
  served_slots &s = served();
  std::lock_guard<std::mutex> guard(s.lock);
  return platform::anonymous_file_path(&s.files[controller], buffer, size);
}

char *standin_memory_gb_cart_ram(void *cb_data, int controller) {
  standin_gb_cart_ram_fn runtime_ram = g_runtime_ram.load(std::memory_order_acquire);
  char *given = runtime_ram != nullptr ? runtime_ram(cb_data, controller) : nullptr;
  if (given != nullptr && given[0] != '\0') {
    return given;  // a file the runtime staged on disk
  }
  char path[64];
  if (!standin_memory_path(controller, path, sizeof path)) {
    return given;
  }
  const std::size_t length = std::strlen(path) + 1;
  // The core frees what it receives with the C allocator.
  auto *copy = static_cast<char *>(std::malloc(length));
  if (copy == nullptr) {
    return given;
  }
  std::memcpy(copy, path, length);
  std::free(given);
  return copy;
}

void standin_memory_set_runtime_ram(standin_gb_cart_ram_fn callback) {
  g_runtime_ram.store(callback, std::memory_order_release);
}
