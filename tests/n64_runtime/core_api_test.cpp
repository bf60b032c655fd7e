/*
 * Checks the dynamic-library wrapper and the core loader against small fake core libraries and,
 * where installed, the system Mupen64Plus core. The loader writes its diagnostics to a FILE the
 * caller hands in, so capture routes them through a temporary file and returns the text. Each fake
 * library fails one check the loader makes, and every such failure returns 2 with a fixed message
 * prefix. After a failed load the core struct holds no handle and no entry points, and unloading
 * sets the handle back to null.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "n64_runtime/core_api.h"
#include "n64_runtime/dynlib.h"
#include "tests/support/test_env.h"

namespace {

// Runs the writer against a temporary file, rewinds it, and reads it back in 1024-byte pieces
// until fread returns 0. The file is closed before the text is returned.
std::string capture(const std::function<void(std::FILE *)> &write) {
  std::FILE *f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string text;
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

TEST(Dynlib, OpenSymbolCloseAndErrors) {
  tessarin_n64_runtime_dynlib lib{};
  const std::string missing = test_env::bin_dir() + "/libno-such-library.so";
  // A failed open leaves the handle null. The error text is platform specific: a fixed Windows
  // error code string there, and text naming the library file elsewhere.
  EXPECT_FALSE(tessarin_n64_runtime_dynlib_open(&lib, missing.c_str()));
  EXPECT_EQ(lib.handle, nullptr);
#ifdef _WIN32
  EXPECT_EQ(std::string(tessarin_n64_runtime_dynlib_error()), "Windows error 126");
#else
  EXPECT_NE(std::string(tessarin_n64_runtime_dynlib_error()).find("libno-such-library.so"), std::string::npos);
#endif

  ASSERT_TRUE(tessarin_n64_runtime_dynlib_open(&lib, test_env::library("fake_core_ok").c_str()));
  ptr_CoreErrorMessage message = nullptr;
  // The symbol call takes the output object and its size and stores the found entry point through
  // it.
  ASSERT_TRUE(tessarin_n64_runtime_dynlib_symbol(&lib, "CoreErrorMessage", &message, sizeof(message)));
  EXPECT_STREQ(message(M64ERR_INTERNAL), "fake core error");
  // The output object must be exactly one function pointer wide.
  std::array<char, 2 * sizeof(void (*)())> too_wide{};
  EXPECT_FALSE(tessarin_n64_runtime_dynlib_symbol(&lib, "CoreErrorMessage", too_wide.data(), too_wide.size()));
  ptr_CoreShutdown absent = nullptr;
  // A symbol the library lacks makes the call fail and leaves the output pointer null.
  EXPECT_FALSE(tessarin_n64_runtime_dynlib_symbol(&lib, "NoSuchSymbol", &absent, sizeof(absent)));
  EXPECT_EQ(absent, nullptr);
  tessarin_n64_runtime_dynlib_close(&lib);
  EXPECT_EQ(lib.handle, nullptr);
  tessarin_n64_runtime_dynlib_close(&lib);  // closing twice is harmless
}

// Each row names a fake library, the status load must return and the start of what it writes. An
// incompatible core version or type and an old configuration API each return 2.
TEST(CoreLoad, FakeCoreVariants) {
  struct row {
    const char *library;
    int result;
    const char *message_prefix;
  };
  const row rows[] = {
      {"fake_core_ok", 0, ""},
      {"fake_core_no_do_command", 2, "N64 Runtime: missing core symbol CoreDoCommand: "},
      {"fake_core_video_type", 2, "N64 Runtime: incompatible Mupen64Plus core\n"},
      {"fake_core_api_v3", 2, "N64 Runtime: incompatible Mupen64Plus core\n"},
      {"fake_core_version_fails", 2, "N64 Runtime: incompatible Mupen64Plus core\n"},
      {"fake_core_config_v1", 2, "N64 Runtime: incompatible Mupen64Plus configuration API\n"},
  };
  for (const row &r : rows) {
    const std::string path = test_env::library(r.library);
    tessarin_n64_runtime_core core{};
    int result = -1;
    // The lambda sets result by reference while capture collects everything the loader wrote.
    const std::string err = capture([&](std::FILE *f) { result = tessarin_n64_runtime_core_load(&core, path.c_str(), f); });
    EXPECT_EQ(result, r.result) << r.library;
    EXPECT_EQ(err.rfind(r.message_prefix, 0), 0u) << r.library << ": " << err;
    // After a failed load, neither the library handle nor the CoreDoCommand entry may be left set,
    // and the success checks are skipped.
    if (result != 0) {
      EXPECT_EQ(core.lib.handle, nullptr) << r.library;
      EXPECT_EQ(core.core_do_command, nullptr) << r.library;
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_NE(core.config_save_file, nullptr);
    // The fake core offers no transfer pak entry, so the lookup yields null rather than failing.
    EXPECT_EQ(tessarin_n64_runtime_core_transfer_pak_entry(&core), nullptr);
    EXPECT_STREQ(tessarin_n64_runtime_core_error_text(&core, M64ERR_INTERNAL), "fake core error");
    EXPECT_EQ(capture([&](std::FILE *f) { tessarin_n64_runtime_core_report(&core, path.c_str(), f); }),
              "N64 Runtime: loaded core 'Fake Core' version 1.2.3 from " + path + "\n");
    tessarin_n64_runtime_core_unload(&core);
    EXPECT_EQ(core.lib.handle, nullptr);
  }
}

// A core that reports no name is shown as 'unknown' in the report line. A path that does not exist
// makes load return 2 with the failed-load prefix.
TEST(CoreLoad, UnnamedCoreAndMissingPath) {
  const std::string unnamed = test_env::library("fake_core_unnamed");
  tessarin_n64_runtime_core core{};
  ASSERT_EQ(tessarin_n64_runtime_core_load(&core, unnamed.c_str(), stderr), 0);
  EXPECT_EQ(capture([&](std::FILE *f) { tessarin_n64_runtime_core_report(&core, unnamed.c_str(), f); }),
            "N64 Runtime: loaded core 'unknown' version 1.2.3 from " + unnamed + "\n");
  tessarin_n64_runtime_core_unload(&core);

  const std::string missing = test_env::bin_dir() + "/missing-core.so";
  int result = -1;
  const std::string err = capture([&](std::FILE *f) { result = tessarin_n64_runtime_core_load(&core, missing.c_str(), f); });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(err.rfind("N64 Runtime: failed to load core " + missing + ": ", 0), 0u) << err;
}

// The Debian core, checked against what its package says it is.
TEST(CoreLoad, RealMupen64PlusCore) {
#ifdef _WIN32
  GTEST_SKIP() << "no Mupen64Plus core built for Windows here; the Debian core is a Linux library";
#endif
  const std::string path = test_env::real_core();
  if (path.empty()) {
    GTEST_SKIP() << "libmupen64plus.so.2 is not installed";
  }
  // The unique_ptr's deleter is pclose, so the pipe is closed on every way out of the test,
  // including a failed ASSERT.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> query(
      popen("dpkg-query -W -f='${Version}' libmupen64plus2 2>/dev/null", "r"), pclose);
  ASSERT_NE(query, nullptr);
  char version_text[128] = {};
  ASSERT_NE(std::fgets(version_text, sizeof(version_text), query.get()), nullptr);
  int major = 0, minor = 0, patch = 0;
  // Only the first three dotted numbers are parsed. sscanf stops there, so any packaging suffix
  // after the patch number is ignored.
  ASSERT_EQ(std::sscanf(version_text, "%d.%d.%d", &major, &minor, &patch), 3) << version_text;

  tessarin_n64_runtime_core core{};
  ASSERT_EQ(tessarin_n64_runtime_core_load(&core, path.c_str(), stderr), 0);
  EXPECT_STREQ(core.name, "Mupen64Plus Core");
  // The core packs its version as major<<16 | minor<<8 | patch. For example, 2.5.9 gives 0x020509.
  EXPECT_EQ(core.version, (major << 16) | (minor << 8) | patch);
  // Only the high 16 bits of each API version are checked, so any 2.x API passes.
  EXPECT_EQ(core.api_version & 0xFFFF0000, 0x20000);
  EXPECT_EQ(core.config_api_version & 0xFFFF0000, 0x20000);
  // The entry points have different pointer types, so each is cast to const void * to fit one
  // list.
  for (const auto *entry : {reinterpret_cast<const void *>(core.core_startup),
                            reinterpret_cast<const void *>(core.core_do_command),
                            reinterpret_cast<const void *>(core.config_save_file)}) {
    EXPECT_NE(entry, nullptr);
  }
  EXPECT_EQ(tessarin_n64_runtime_core_transfer_pak_entry(&core), nullptr);
  // The runtime's error text must agree with what the core's own CoreErrorMessage returns for the
  // same code.
  EXPECT_STREQ(tessarin_n64_runtime_core_error_text(&core, M64ERR_FILES), core.core_error_message(M64ERR_FILES));
  tessarin_n64_runtime_core_unload(&core);
}

}  // namespace
