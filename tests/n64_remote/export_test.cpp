// The real runtime executable exports exactly the two functions plugins
// look up: a fake core loaded by it finds them by name and calls them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

TEST(RuntimeExports, PluginsFindBothFunctionsByName) {
  scratch_dir scratch;
  const std::string report = scratch.path("exports.txt");
  const program_result result = run_program(
      test_env::program("tessarin_n64_runtime_frontend"),
      {"--rom", "a.z64", "--core", test_env::library("fake_core_export_probe"), "--config-dir", "cfg", "--data-dir",
       "data", "--screenshot-dir", "shots", "--video", "v.so", "--audio", "dummy", "--input", "i.so", "--rsp", "r.so",
       "--save-dir", "saves", "--save-name", "game"},
      {"TESSARIN_EXPORT_PROBE_OUT=" + report});
  ASSERT_TRUE(result.started);
  EXPECT_NE(result.out.find("loaded core 'Fake Core'"), std::string::npos) << result.out << result.err;
  // No remote input is configured in this run: the export says so and
  // clears the caller's value.
  EXPECT_EQ(read_text_file(report),
            "controller_state result=0 state=0\n"
            "audio_pcm called\n"
            "internal hidden\n");
}

}  // namespace
