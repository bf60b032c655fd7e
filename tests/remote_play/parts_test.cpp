// The viewer's parts: its command line, the controls of N64 controller 1,
// the latency percentiles and the statistics overlay.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "tools/remote_play_input.h"
#include "tools/remote_play_options.h"
#include "tools/remote_play_stats.h"

namespace {

// Puts a program name in front as argv[0]. The result is 0 when parsing succeeds, 1 on an error
// with a message in *error, and 2 for --help.
int parse(std::vector<const char *> args, remote_play_options *options, std::string *error) {
  args.insert(args.begin(), "tessarin_remote_play");
  return remote_play_parse(static_cast<int>(args.size()), args.data(), options, error);
}

// Given only --rom, the session root, the frontend and the input library are filled from defaults,
// and the viewer runs interactively at scale 1.
TEST(RemotePlayOptions, DefaultsFillTheSessionAroundTheRom) {
  remote_play_options options;
  std::string error;
  ASSERT_EQ(parse({"--rom", "game.z64"}, &options, &error), 0) << error;
  EXPECT_EQ(options.setup.rom, "game.z64");
  EXPECT_NE(options.setup.root.find("tessarin-remote-play-"), std::string::npos);
  EXPECT_TRUE(options.setup.frontend.ends_with("/tessarin_n64_runtime_frontend"));
  EXPECT_TRUE(options.setup.input.ends_with("/libtessarin_standin_input.so"));
  EXPECT_EQ(options.setup.frame_limit, 0u) << "remote play always runs interactively";
  EXPECT_EQ(options.headless_frames, 0u);
  EXPECT_EQ(options.scale, 1);
}

// Every option is given once and each must land in its own field.
TEST(RemotePlayOptions, ValuesAreTakenAndRangesChecked) {
  remote_play_options options;
  std::string error;
  ASSERT_EQ(parse({"--rom", "r", "--root", "/s", "--headless", "30", "--hold", "0x3FFFF", "--screenshot-at", "7",
                   "--scale", "2", "--stats", "--cart1", "c.gbc", "--save1", "c.sav", "--audio", "dummy",
                   "--latency-log", "l.txt", "--input-period-ms", "10", "--seconds", "60"},
                  &options, &error),
            0)
      << error;
  EXPECT_EQ(options.setup.root, "/s");
  EXPECT_EQ(options.headless_frames, 30u);
  // 0x3FFFF sets all 18 input bits (0..17). Below, 0x40000, one past them, is rejected.
  EXPECT_EQ(options.hold_state, 0x3FFFFu);
  EXPECT_EQ(options.screenshot_at, 7u);
  EXPECT_EQ(options.scale, 2);
  EXPECT_TRUE(options.show_stats);
  EXPECT_EQ(options.setup.carts[0], "c.gbc");
  EXPECT_EQ(options.setup.saves[0], "c.sav");
  EXPECT_EQ(options.setup.audio, "dummy");
  EXPECT_EQ(options.latency_log, "l.txt");
  EXPECT_EQ(options.input_period_ms, 10u);
  EXPECT_EQ(options.seconds, 60u);

  struct bad_case {
    std::vector<const char *> args;
    const char *says;
  };
  // Each bad case names the text its error must contain. A zero count, a scale of 5, a trailing
  // "x" and a negative period are all refused. So are an option with no value, an empty value, an
  // unknown option, and --cart2 without --save2.
  const bad_case bad[] = {
      {{}, "--rom is required"},
      {{"--rom", "r", "--hold", "0x40000"}, "--hold"},
      {{"--rom", "r", "--headless", "0"}, "--headless"},
      {{"--rom", "r", "--seconds", "0"}, "--seconds"},
      {{"--rom", "r", "--scale", "5"}, "--scale"},
      {{"--rom", "r", "--scale", "2x"}, "--scale"},
      {{"--rom", "r", "--input-period-ms", "-1"}, "--input-period-ms"},
      {{"--rom", "r", "--root"}, "--root needs a value"},
      {{"--rom", ""}, "--rom needs a value"},
      {{"--rom", "r", "--fast"}, "unknown option --fast"},
      {{"--rom", "r", "--cart2", "c.gbc"}, "a cart and its save go together"},
  };
  for (const bad_case &c : bad) {
    // Each case parses into fresh options, so nothing set by one rejected case carries into the
    // next.
    remote_play_options rejected;
    error.clear();
    EXPECT_EQ(parse(c.args, &rejected, &error), 1) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  remote_play_options help;
  // --help gives 2 even when the rest of the command line is valid.
  EXPECT_EQ(parse({"--rom", "r", "--help"}, &help, &error), 2);
}

tessarin_n64_runtime_keymap default_map() {
  tessarin_n64_runtime_keymap map;
  tessarin_n64_runtime_keymap_defaults(&map);
  return map;
}

// The binding at index i must set exactly bit i, with every other key up.
TEST(RemotePlayControls, EachDefaultKeyDrivesItsOwnInputBit) {
  const tessarin_n64_runtime_keymap map = default_map();
  std::vector<std::uint8_t> keys(SDL_NUM_SCANCODES, 0);
  // With all keys up the state is 0.
  EXPECT_EQ(remote_play_keyboard_state(map, keys.data(), SDL_NUM_SCANCODES), 0u);
  for (int i = 0; i < tessarin_n64_runtime_keymap_binding_count; ++i) {
    keys.assign(SDL_NUM_SCANCODES, 0);
    keys[static_cast<std::size_t>(map.bindings[i].code)] = 1;
    EXPECT_EQ(remote_play_keyboard_state(map, keys.data(), SDL_NUM_SCANCODES), 1u << i)
        << tessarin_n64_runtime_key_binding_labels[i];
  }
  // Several at once; the viewer's own keys drive nothing.
  keys.assign(SDL_NUM_SCANCODES, 0);
  // Shift, Return and Left give bits 7, 4 and 15, which is 0x8090 in total.
  keys[SDL_SCANCODE_LSHIFT] = keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_LEFT] = 1;
  // The viewer's help, stats and screenshot keys are pressed too, yet the expected state does not
  // change.
  keys[remote_play_help_key] = keys[remote_play_stats_key] = keys[remote_play_screenshot_key] = 1;
  EXPECT_EQ(remote_play_keyboard_state(map, keys.data(), SDL_NUM_SCANCODES), (1u << 7) | (1u << 4) | (1u << 15));
  // A keyboard array shorter than a binding's scancode is not read past.
  EXPECT_EQ(remote_play_keyboard_state(map, keys.data(), SDL_SCANCODE_LSHIFT), (1u << 4) | (1u << 15));
}

TEST(RemotePlayControls, PadButtonsAndSticksMapToTheN64Controller) {
  struct pad_case {
    const char *name;
    remote_play_pad pad;
    std::uint32_t state;
  };
  // Each helper builds an otherwise idle pad with one button pressed or one axis set.
  const auto button = [](SDL_GameControllerButton b) {
    remote_play_pad pad;
    pad.buttons[b] = true;
    return pad;
  };
  const auto axis = [](SDL_GameControllerAxis a, int value) {
    remote_play_pad pad;
    pad.axes[a] = static_cast<std::int16_t>(value);
    return pad;
  };
  // The two threshold cases pin the rule that a stick counts only when it is strictly past
  // remote_play_stick_threshold. The value equal to the threshold reads as centred, and one past
  // it on the negative side reads as left. SDL's Y axis grows downward, so negative Y is up.
  const pad_case cases[] = {
      {"A is A", button(SDL_CONTROLLER_BUTTON_A), 1u << 7},
      {"X is B", button(SDL_CONTROLLER_BUTTON_X), 1u << 6},
      {"B is C down", button(SDL_CONTROLLER_BUTTON_B), 1u << 11},
      {"Y is C left", button(SDL_CONTROLLER_BUTTON_Y), 1u << 9},
      {"start", button(SDL_CONTROLLER_BUTTON_START), 1u << 4},
      {"D-pad up", button(SDL_CONTROLLER_BUTTON_DPAD_UP), 1u << 2},
      {"D-pad right", button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 1u << 0},
      {"right shoulder is R", button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 1u << 12},
      {"left shoulder is L", button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 1u << 13},
      {"back drives nothing", button(SDL_CONTROLLER_BUTTON_BACK), 0},
      {"left trigger is Z", axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000), 1u << 5},
      {"stick right", axis(SDL_CONTROLLER_AXIS_LEFTX, 20000), 1u << 14},
      {"stick left", axis(SDL_CONTROLLER_AXIS_LEFTX, -32768), 1u << 15},
      {"stick up (SDL's negative Y)", axis(SDL_CONTROLLER_AXIS_LEFTY, -20000), 1u << 16},
      {"stick down", axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), 1u << 17},
      {"stick at the threshold is centred", axis(SDL_CONTROLLER_AXIS_LEFTX, remote_play_stick_threshold), 0},
      {"stick just past it", axis(SDL_CONTROLLER_AXIS_LEFTX, -remote_play_stick_threshold - 1), 1u << 15},
      {"right stick up is C up", axis(SDL_CONTROLLER_AXIS_RIGHTY, -20000), 1u << 10},
      {"right stick right is C right", axis(SDL_CONTROLLER_AXIS_RIGHTX, 20000), 1u << 8},
  };
  for (const pad_case &c : cases) EXPECT_EQ(remote_play_pad_state(c.pad), c.state) << c.name;
}

TEST(RemotePlayControls, HelpListsEveryInputWithItsKeyAndPadControl) {
  const std::vector<std::string> lines = remote_play_help_lines(default_map());
  ASSERT_EQ(lines.size(), 18u);
  const auto has = [](const std::string &line, const char *text) { return line.find(text) != std::string::npos; };
  EXPECT_TRUE(has(lines[7], "A BUTTON") && has(lines[7], "Left Shift") && has(lines[7], "PAD A")) << lines[7];
  EXPECT_TRUE(has(lines[9], "C LEFT") && has(lines[9], "PAD Y/RSTICK LEFT")) << lines[9];
  EXPECT_TRUE(has(lines[16], "ANALOG UP") && has(lines[16], "Up") && has(lines[16], "LSTICK UP")) << lines[16];
  EXPECT_TRUE(has(lines[5], "Z TRIGGER") && has(lines[5], "PAD LT")) << lines[5];
  // The heading's columns stand over the lines' columns.
  const std::string heading = remote_play_help_heading();
  EXPECT_EQ(heading.find("KEY"), lines[0].find(" D ") + 1) << heading << "\n" << lines[0];
  EXPECT_EQ(heading.find("GAME CONTROLLER"), lines[0].find("DPAD RIGHT")) << heading << "\n" << lines[0];
  // Every line fits the window at the overlay's text size, in the overlay
  // font's characters (it has no '+').
  for (const std::string &line : lines) {
    // 52 characters is the width limit; '+' is left out because the overlay font cannot draw it.
    EXPECT_LE(line.size(), 52u) << line;
    EXPECT_EQ(line.find('+'), std::string::npos) << line;
  }
}

TEST(RemotePlayStats, PercentilesTakeTheNearestRank) {
  remote_play_samples samples;
  // With no samples, every percentile is 0; with one sample, every percentile is that sample.
  EXPECT_EQ(remote_play_percentile(samples, 50), 0u);
  remote_play_samples_add(&samples, 42);
  EXPECT_EQ(remote_play_percentile(samples, 50), 42u);
  EXPECT_EQ(remote_play_percentile(samples, 99), 42u);
  samples = {};
  // The values are added in descending order, so the result cannot depend on insertion order.
  for (std::uint64_t v = 200; v >= 1; --v) remote_play_samples_add(&samples, v);  // unsorted
  // Nearest rank is ceil(p/100 × n). With 200 samples, p50 is rank 100 (value 100), p99 is rank
  // 198, and p100 is rank 200.
  EXPECT_EQ(remote_play_percentile(samples, 50), 100u);
  EXPECT_EQ(remote_play_percentile(samples, 99), 198u);
  EXPECT_EQ(remote_play_percentile(samples, 100), 200u);
  EXPECT_EQ(remote_play_latency_summary("x", samples), "x: 200 samples, median 100 us, p99 198 us");
}

TEST(RemotePlayStats, LongTimesCountInSteps) {
  // Exact below 65,536 us, then 1,024 us steps up to about 10 s; what lies
  // beyond counts in the last step.
  const struct {
    std::uint64_t us, shown;
  } cases[] = {{65535, 65535}, {65536, 65536}, {66559, 65536}, {66560, 66560},
               {10'000'000, 9'997'312}, {3'600'000'000, 9'997'312}};
  for (const auto &c : cases) {
    remote_play_samples samples;
    remote_play_samples_add(&samples, c.us);
    EXPECT_EQ(remote_play_percentile(samples, 50), c.shown) << c.us;
  }
  // A long session keeps its counts, not its samples.
  remote_play_samples many;
  // The values cycle through 1000, 2000 and 3000 µs, 100,000 times each. The median is rank
  // 150,000, which is 2000; p99 is rank 297,000, which is 3000.
  for (int i = 0; i < 300000; ++i) remote_play_samples_add(&many, 1000 + i % 3 * 1000);
  EXPECT_EQ(many.total, 300000u);
  EXPECT_EQ(remote_play_percentile(many, 50), 2000u);
  EXPECT_EQ(remote_play_percentile(many, 99), 3000u);
  // The counts table's memory stays under 400 KiB however many samples are added.
  EXPECT_LT(many.counts.size() * sizeof many.counts[0], 400u * 1024u);
}

TEST(RemotePlayStats, OverlayShowsTheProducerRecordAndTheViewersOwnFigures) {
  remote_play_view_stats view;
  view.frame_number = 77;
  view.frames_shown = 70;
  view.frame_age_us = 2500;
  view.input_state = 0x80;
  remote_play_samples latency;
  // Samples of 1000, 3000 and 2000 µs give a median at rank 2 (2.0 ms) and a p99 at rank 3 (3.0
  // ms).
  for (std::uint64_t us : {1000, 3000, 2000}) remote_play_samples_add(&latency, us);
  std::vector<std::string> lines = remote_play_stats_lines(view, latency);
  // The lambda captures lines by reference, so it also reads the lines rebuilt further down.
  const auto text = [&lines] {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
  };
  EXPECT_NE(text().find("FRAME 77  SHOWN 70  AGE 2.5 MS"), std::string::npos) << text();
  EXPECT_NE(text().find("MEDIAN 2.0 MS  P99 3.0 MS"), std::string::npos) << text();
  // While metrics_stable is false, a placeholder line stands in for the producer's figures.
  EXPECT_NE(text().find("NO STABLE RECORD"), std::string::npos) << text();
  // The input state is shown as five upper-case hex digits.
  EXPECT_NE(text().find("INPUT 0X00080"), std::string::npos) << text();

  view.metrics_stable = true;
  view.metrics.frames_published = 1234;
  view.metrics.capture_failures = 5;
  view.metrics.readback_count = 2;
  // The average capture time is 3000 / 2 = 1500 µs, shown as 1.5 ms; the maximum of 2100 µs is
  // shown as 2.1 ms.
  view.metrics.readback_sum_us = 3000;
  view.metrics.readback_max_us = 2100;
  view.metrics.interval_count = 0;  // nothing measured yet: no division
  lines = remote_play_stats_lines(view, latency);
  EXPECT_NE(text().find("PUBLISHED 1234  FAILED 5"), std::string::npos) << text();
  EXPECT_NE(text().find("CAPTURE AVG 1.5 MS  MAX 2.1 MS"), std::string::npos) << text();
  EXPECT_NE(text().find("FRAME INTERVAL AVG 0.0 MS"), std::string::npos) << text();
  // Overlay lines obey the same 52-character limit as the help lines.
  for (const std::string &line : lines) EXPECT_LE(line.size(), 52u) << line;
}

}  // namespace
