// The product core's entry point TessarinSetTransferPakMemory, called on the
// built core as the runtime calls it: which blocks it takes and refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "m64p_types.h"
#include "n64_runtime/memory_session.h"
#include "platform/dynlib.h"

namespace {

using set_memory_fn = m64p_error (*)(int, void *, int);

// Uses TESSARIN_PRODUCT_CORE_DIR plus "/libmupen64plus.so.2" only when the variable is set and
// non-empty; otherwise it falls back to TESSARIN_PRODUCT_CORE_DEFAULT, fixed at build time.
std::string product_core() {
  const char *dir = std::getenv("TESSARIN_PRODUCT_CORE_DIR");
  return dir != nullptr && dir[0] != '\0' ? std::string(dir) + "/libmupen64plus.so.2" : TESSARIN_PRODUCT_CORE_DEFAULT;
}

TEST(ProductCoreEntry, TakesTheRuntimesBlockAndRefusesBadOnes) {
  const std::string path = product_core();
  // A missing core skips the test rather than failing it, so builds without the product core still
  // pass.
  if (!std::filesystem::is_regular_file(path)) {
    GTEST_SKIP() << "product core not built (scripts/setup_product_core.sh linux): " << path;
  }
  platform::dynlib_handle core = platform::dynlib_open(path.c_str());
  ASSERT_NE(core, nullptr) << path;
  const auto set_memory =
      reinterpret_cast<set_memory_fn>(platform::dynlib_symbol(core, "TessarinSetTransferPakMemory"));
  ASSERT_NE(set_memory, nullptr);

  // Two slots: 8 KiB of RAM without a clock, and 32 KiB with one.
  std::uint8_t ram1[0x2000] = {};
  std::uint8_t ram2[0x8000] = {};
  transfer_pak_memory_slot slots[2] = {};
  slots[0].ram = ram1;
  slots[0].ram_size = sizeof ram1;
  slots[1].ram = ram2;
  slots[1].ram_size = sizeof ram2;
  slots[1].has_rtc = 1;
  EXPECT_EQ(set_memory(1, slots, 2), M64ERR_SUCCESS);
  EXPECT_EQ(set_memory(0, nullptr, 0), M64ERR_SUCCESS);  // dropped
  // A null block with a non-zero count is answered as an assertion error, not as invalid input.
  EXPECT_EQ(set_memory(1, nullptr, 2), M64ERR_INPUT_ASSERT);
  EXPECT_EQ(set_memory(1, slots, 0), M64ERR_INPUT_INVALID);
  EXPECT_EQ(set_memory(1, slots, 5), M64ERR_INPUT_INVALID);
  // One byte over 128 KiB (0x20000) makes the whole block invalid.
  slots[0].ram_size = 0x20001;
  EXPECT_EQ(set_memory(1, slots, 2), M64ERR_INPUT_INVALID);
  // The size is restored first, so the next refusal comes from has_rtc alone: 3 is neither 0 nor
  // 1.
  slots[0].ram_size = sizeof ram1;
  slots[1].has_rtc = 3;
  EXPECT_EQ(set_memory(1, slots, 2), M64ERR_INPUT_INVALID);
  platform::dynlib_close(core);
}

}  // namespace
