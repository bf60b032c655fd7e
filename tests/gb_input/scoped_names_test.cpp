// Scoped names and the device-slot table. The table only ever fills, so this
// program runs one sequence from a fresh process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gb_runtime/key_config.h"

namespace {

std::int32_t code_of(const std::string &name) { return tessarin_gb_runtime_key_config_key_from_name(name.c_str()); }
std::string name_of(std::int32_t code) { return tessarin_gb_runtime_key_config_key_name(code); }
std::int32_t scoped(int slot, int kind, int index) { return -2000000 - 10000 * slot - 1000 * kind - index; }

TEST(ScopedNames, SlotsNamesAndAFullTable) {
  // Slot 63 has never been used: its codes are no controller codes and have
  // no scoped name.
  EXPECT_FALSE(tessarin_gb_runtime_key_config_is_controller_code(scoped(63, 1, 0)));

  struct row {
    const char *name;
    std::int32_t code;
  };
  const row first_device[] = {
      {"PAD@dev-a:A", scoped(0, 1, 0)},           {"PAD@dev-a:DPAD_RIGHT", scoped(0, 1, 14)},
      {"PAD@dev-a:LT+", scoped(0, 2, 4)},         {"PAD@dev-a:RY-", scoped(0, 3, 3)},
      {"JOY@dev-a:B0", scoped(0, 4, 0)},          {"JOY@dev-a:B127", scoped(0, 4, 127)},
      {"JOY@dev-a:A31-", scoped(0, 6, 31)},       {"JOY@dev-a:A0+", scoped(0, 5, 0)},
      {"JOY@dev-a:H3LEFT", scoped(0, 7, 15)},     {"JOY@dev-a:H15UP", scoped(0, 7, 60)},
      {"JOY@dev-a:H0RIGHT", scoped(0, 7, 1)},
  };
  for (const row &r : first_device) {
    EXPECT_EQ(code_of(r.name), r.code) << r.name;
    EXPECT_EQ(name_of(r.code), r.name);
    EXPECT_TRUE(tessarin_gb_runtime_key_config_is_controller_code(r.code));
  }
  // Forms a stored text may hold that read as the same input.
  EXPECT_EQ(code_of("JOY@dev-a:B+7"), scoped(0, 4, 7));
  EXPECT_EQ(name_of(scoped(0, 4, 7)), "JOY@dev-a:B7");

  // Refused without taking a slot: a bad identity, or a well-formed identity
  // with an input no name form has. Slots are never given back, so each of
  // these under a new identity, more of them than the table holds, must leave
  // the table as it was.
  const std::string forty(40, 'i');
  const std::string thirty_nine(39, 'i');
  for (const std::string &name : {"PAD@" + forty + ":A", std::string("PAD@:A"), std::string("JOY@dev-x:"),
                                  std::string("JOY@dev-x")}) {
    EXPECT_EQ(code_of(name), 0) << name;
  }
  const char *bad_inputs[] = {"B128", "B+",  "A32+", "A+",    "A1*",   "H16UP", "HUP", "H1NORTH", "a",
                              "PAD_A", "LX", "X1",   "B-1",   "A1",   "H1",    "AXIS+"};
  int junk = 0;
  for (int round = 0; round < 5; ++round) {
    for (const char *input : bad_inputs) {
      for (const char *prefix : {"JOY@", "PAD@"}) {
        const std::string name = prefix + ("junk-" + std::to_string(junk++)) + ":" + input;
        EXPECT_EQ(code_of(name), 0) << name;
      }
    }
  }
  ASSERT_GT(junk, 64);
  EXPECT_EQ(code_of("JOY@dev-b:B1"), scoped(1, 4, 1)) << "refused names took no slot";
  EXPECT_EQ(code_of("JOY@dev-x:B1"), scoped(2, 4, 1));
  EXPECT_EQ(code_of("JOY@" + thirty_nine + ":B2"), scoped(3, 4, 2));
  EXPECT_EQ(name_of(scoped(3, 4, 2)), "JOY@" + thirty_nine + ":B2");

  // Kinds and indexes no name form makes still get a readable name.
  EXPECT_EQ(name_of(scoped(0, 1, 20)), "PAD@dev-a:UNKNOWN");
  EXPECT_EQ(name_of(scoped(0, 2, 7)), "PAD@dev-a:AXIS+");
  EXPECT_EQ(name_of(scoped(0, 3, 999)), "PAD@dev-a:AXIS-");
  EXPECT_FALSE(tessarin_gb_runtime_key_config_is_controller_code(scoped(0, 0, 1)));
  EXPECT_FALSE(tessarin_gb_runtime_key_config_is_controller_code(scoped(0, 8, 1)));
  EXPECT_EQ(name_of(scoped(0, 8, 1)), "");

  // A scoped list round-trips through its text.
  std::int32_t list[8] = {scoped(0, 1, 0), scoped(0, 2, 4), scoped(0, 3, 3), scoped(0, 4, 127),
                          scoped(0, 5, 0), scoped(0, 6, 31), scoped(0, 7, 15), scoped(1, 4, 1)};
  char text[1024];
  tessarin_gb_runtime_key_config_describe(list, text, sizeof text);
  std::int32_t parsed[8] = {};
  ASSERT_EQ(tessarin_gb_runtime_key_config_parse(parsed, text), 0) << text;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(parsed[i], list[i]) << text;
  }

  // Fill the rest of the table; the 65th identity finds no slot.
  for (int slot = 4; slot < 64; ++slot) {
    EXPECT_EQ(code_of("JOY@fill-" + std::to_string(slot) + ":B0"), scoped(slot, 4, 0));
  }
  EXPECT_EQ(code_of("JOY@one-too-many:B0"), 0);
  EXPECT_EQ(code_of("JOY@dev-a:B5"), scoped(0, 4, 5)) << "known identities still resolve";
  EXPECT_TRUE(tessarin_gb_runtime_key_config_is_controller_code(scoped(63, 1, 0)));

  // Emptied, the table starts over as in a fresh process.
  tessarin_gb_runtime_key_config_forget_device_slots();
  EXPECT_FALSE(tessarin_gb_runtime_key_config_is_controller_code(scoped(0, 4, 5)));
  EXPECT_EQ(name_of(scoped(0, 4, 5)), "");
  EXPECT_EQ(code_of("JOY@one-too-many:B0"), scoped(0, 4, 0));
}

}  // namespace
