// The stand-ins' one rule for a setting changed for one call into the
// wrapped library, on the real core's configuration: what the call left
// alone gets its old value back, what the call changed itself keeps the
// call's value, and a setting that cannot be noted whole is not touched.
#include <gtest/gtest.h>

#include <string>

#include "m64p_types.h"
#include "standins/standin_support.h"
#include "tests/standins/core_host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

constexpr char section[] = "TessarinTest";

class SettingChange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_env::real_core().empty()) {
      GTEST_SKIP() << "the Debian Mupen64Plus core is not installed";
    }
    ASSERT_TRUE(host.start(test_env::real_core(), scratch.path("core"))) << host.error();
    ASSERT_TRUE(standin_core_config_bind(host.handle(), &config));
  }

  bool change_int(const char *name, int value) {
    return standin_setting_set_for_call(&config, &changes, section, name, M64TYPE_INT, &value);
  }
  bool change_text(const char *name, const std::string &value) {
    return standin_setting_set_for_call(&config, &changes, section, name, M64TYPE_STRING, value.c_str());
  }

  scratch_dir scratch;
  core_host host;
  standin_core_config config{};
  standin_setting_change entries[3] = {};
  standin_setting_changes changes{entries, 3, 0};
};

TEST_F(SettingChange, WhatTheCallLeftAloneIsPutBackAndWhatItChangedStays) {
  ASSERT_TRUE(host.set_int(section, "Left", 1));
  ASSERT_TRUE(host.set_int(section, "Changed", 2));
  ASSERT_TRUE(host.set_string(section, "Text", "scancode(4)"));
  ASSERT_TRUE(change_int("Left", 10));
  ASSERT_TRUE(change_int("Changed", 20));
  ASSERT_TRUE(change_text("Text", "key(97)"));
  EXPECT_EQ(host.get_int(section, "Left", -1), 10);
  EXPECT_EQ(host.get_string(section, "Text"), "key(97)");
  // The call itself.
  ASSERT_TRUE(host.set_int(section, "Changed", 21));
  standin_setting_changes_undo(&config, &changes);
  EXPECT_EQ(host.get_int(section, "Left", -1), 1);
  EXPECT_EQ(host.get_int(section, "Changed", -1), 21);
  EXPECT_EQ(host.get_string(section, "Text"), "scancode(4)");
  EXPECT_EQ(changes.count, 0);
}

TEST_F(SettingChange, TheSameSettingChangedTwiceGetsItsFirstValueBack) {
  ASSERT_TRUE(host.set_int(section, "Twice", 1));
  ASSERT_TRUE(change_int("Twice", 2));
  ASSERT_TRUE(change_int("Twice", 3));
  standin_setting_changes_undo(&config, &changes);
  EXPECT_EQ(host.get_int(section, "Twice", -1), 1);
}

TEST_F(SettingChange, WhatCannotBeNotedWholeIsNotTouched) {
  const std::string long_text(300, 'x');
  ASSERT_TRUE(host.set_string(section, "Long", long_text.c_str()));
  ASSERT_TRUE(host.set_string(section, "Short", "a"));
  ASSERT_TRUE(host.set_int(section, "Full", 7));
  EXPECT_FALSE(change_text("Long", "y")) << "a text longer than a note";
  EXPECT_FALSE(change_text("Short", long_text)) << "a new text longer than a note";
  EXPECT_FALSE(change_int("Missing", 1)) << "a setting that is not there";
  EXPECT_FALSE(change_text("Full", "a text")) << "a setting of another type";
  for (int value : {8, 9, 10}) ASSERT_TRUE(change_int("Full", value));
  EXPECT_FALSE(change_int("Full", 11)) << "the notes are full";
  EXPECT_EQ(host.get_string(section, "Long"), long_text);
  EXPECT_EQ(host.get_string(section, "Short"), "a");
  EXPECT_EQ(host.get_int(section, "Missing", -1), -1);
  EXPECT_EQ(host.get_int(section, "Full", -1), 10);
  standin_setting_changes_undo(&config, &changes);
  EXPECT_EQ(host.get_int(section, "Full", -1), 7);
}

}  // namespace
