// Transfer Pak memory mode of the core stand-in on Windows: the block is
// checked and accepted, but no cart is served. The stock core opens a cart's
// RAM by path only, and Windows has no file that lives in memory alone and
// can be opened by path: serving it would put the save on disk, which
// memory mode promises never to do. So the core sees the Transfer Paks
// without their cart RAM (the product's own core reads the block directly).
#include <atomic>
#include <cstdio>

#include "standins/core_memory.h"

namespace {

std::atomic<standin_gb_cart_ram_fn> g_runtime_ram{nullptr};
std::atomic<bool> g_told{false};

}  // namespace

m64p_error standin_memory_set(int enable, const void *slots, int count) {
  if (enable == 0) {
    return M64ERR_SUCCESS;
  }
  if (const m64p_error error = standin_memory_check(slots, count); error != M64ERR_SUCCESS) {
    return error;
  }
  if (!g_told.exchange(true)) {
    std::fprintf(stderr, "Tessarin core stand-in: Transfer Pak carts held in memory are not served on Windows\n");
    std::fflush(stderr);
  }
  return M64ERR_SUCCESS;
}

void standin_memory_clear() {}

bool standin_memory_path(int, char *, std::size_t) { return false; }

char *standin_memory_gb_cart_ram(void *cb_data, int controller) {
  standin_gb_cart_ram_fn runtime_ram = g_runtime_ram.load(std::memory_order_acquire);
  return runtime_ram != nullptr ? runtime_ram(cb_data, controller) : nullptr;
}

void standin_memory_set_runtime_ram(standin_gb_cart_ram_fn callback) {
  g_runtime_ram.store(callback, std::memory_order_release);
}
