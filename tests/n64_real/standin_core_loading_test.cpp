// The Windows core stand-in holds the real core from the first call of any
// entry point to CoreShutdown: loading the stand-in (inside DllMain, under
// the loader lock) loads nothing, looking names up loads nothing, and the
// core goes at shutdown. The jumps into the real core keep every argument,
// in registers and on the stack, whether or not the name was resolved yet.
#include <gtest/gtest.h>

#include <string>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "platform/dynlib.h"
#include "platform/environment.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

constexpr char real_core_file[] = "mupen64plus.dll";

template <typename Function>
Function symbol(platform::dynlib_handle handle, const char *name) {
  return reinterpret_cast<Function>(platform::dynlib_symbol(handle, name));
}

struct core_api {
  ptr_PluginGetVersion version = nullptr;
  ptr_CoreStartup startup = nullptr;
  ptr_CoreShutdown shutdown = nullptr;
  ptr_ConfigOpenSection open_section = nullptr;
  ptr_ConfigSetDefaultFloat set_default_float = nullptr;
  ptr_ConfigGetParamFloat get_float = nullptr;
  ptr_ConfigGetParameter get_parameter = nullptr;
  ptr_ConfigSetDefaultString set_default_string = nullptr;
};

// One session on the core: a float and a string set and read back through
// the jumps (the float in a vector register, the fifth argument on the
// stack).
void use_the_core(const core_api &api, const std::string &config, const char *what) {
  ASSERT_EQ(api.startup(0x020001, config.c_str(), real_session::data_dir.c_str(), nullptr, nullptr, nullptr,
                        nullptr),
            M64ERR_SUCCESS)
      << what;
  m64p_handle section = nullptr;
  ASSERT_EQ(api.open_section("TessarinTest", &section), M64ERR_SUCCESS) << what;
  ASSERT_EQ(api.set_default_float(section, "Scale", 2.5f, "a float"), M64ERR_SUCCESS) << what;
  EXPECT_EQ(api.get_float(section, "Scale"), 2.5f) << what;
  ASSERT_EQ(api.set_default_string(section, "Name", "Jürgen", "a text"), M64ERR_SUCCESS) << what;
  char name[16] = {};
  ASSERT_EQ(api.get_parameter(section, "Name", M64TYPE_STRING, name, static_cast<int>(sizeof name)), M64ERR_SUCCESS)
      << what;
  EXPECT_STREQ(name, "Jürgen") << what;
  EXPECT_EQ(api.shutdown(), M64ERR_SUCCESS) << what;
}

TEST(CoreStandinLoading, TheRealCoreIsHeldFromFirstUseToShutdown) {
#ifndef _WIN32
  GTEST_SKIP() << "on Linux the Debian core is the stand-in's own dependency, loaded with it";
#endif
  TESSARIN_REQUIRE_REAL_CORE();
  ASSERT_FALSE(platform::dynlib_is_loaded(real_core_file));
  ASSERT_TRUE(platform::environment_set("TESSARIN_STANDIN_REAL_CORE", real_session::core.c_str()));
  platform::dynlib_handle standin = platform::dynlib_open(test_env::library("tessarin_standin_core").c_str());
  ASSERT_NE(standin, nullptr);
  EXPECT_FALSE(platform::dynlib_is_loaded(real_core_file)) << "loaded with the stand-in";

  core_api api;
  api.version = symbol<ptr_PluginGetVersion>(standin, "PluginGetVersion");
  api.startup = symbol<ptr_CoreStartup>(standin, "CoreStartup");
  api.shutdown = symbol<ptr_CoreShutdown>(standin, "CoreShutdown");
  api.open_section = symbol<ptr_ConfigOpenSection>(standin, "ConfigOpenSection");
  api.set_default_float = symbol<ptr_ConfigSetDefaultFloat>(standin, "ConfigSetDefaultFloat");
  api.get_float = symbol<ptr_ConfigGetParamFloat>(standin, "ConfigGetParamFloat");
  api.get_parameter = symbol<ptr_ConfigGetParameter>(standin, "ConfigGetParameter");
  api.set_default_string = symbol<ptr_ConfigSetDefaultString>(standin, "ConfigSetDefaultString");
  ASSERT_TRUE(api.version && api.startup && api.shutdown && api.open_section && api.set_default_float &&
              api.get_float && api.get_parameter && api.set_default_string);
  EXPECT_FALSE(platform::dynlib_is_loaded(real_core_file)) << "loaded by a look-up";

  m64p_plugin_type type = M64PLUGIN_NULL;
  int api_version = 0;
  ASSERT_EQ(api.version(&type, nullptr, &api_version, nullptr, nullptr), M64ERR_SUCCESS);
  EXPECT_EQ(type, M64PLUGIN_CORE);
  EXPECT_TRUE(platform::dynlib_is_loaded(real_core_file)) << "not loaded by the first call";

  scratch_dir dir;
  use_the_core(api, dir.path("config"), "first session");
  EXPECT_FALSE(platform::dynlib_is_loaded(real_core_file)) << "still loaded after CoreShutdown";
  // Every name resolves again in the core loaded again.
  use_the_core(api, dir.path("config"), "second session");
  EXPECT_FALSE(platform::dynlib_is_loaded(real_core_file)) << "still loaded after the second CoreShutdown";
  platform::dynlib_close(standin);
  platform::environment_set("TESSARIN_STANDIN_REAL_CORE", "");
}

}  // namespace
