// A whole remote session as the client runs it: memory-mode Transfer Pak
// saves over an inherited pipe, the media channel, the controller-state
// file and the stop request; on the stock core through the core stand-in,
// and on the product's own core loaded directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/standins/audio_pattern.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"
#include "tools/remote_client.h"

namespace {

namespace fs = std::filesystem;

// Opens the channel once the runtime has made it.
bool open_channel(const std::string &path, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  while (platform::ticks_ms() < end) {
    if (tessarin_n64_runtime_remote_media_open_reader(path.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The number after "key": in the probe's JSON line; -1 when absent.
std::uint64_t probe_number(const std::string &json, const std::string &key) {
  const std::size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(json.substr(at + key.size() + 3));
}

// Which core a session runs on.
enum class core_kind { standin, product };

void PrintTo(core_kind kind, std::ostream *out) { *out << (kind == core_kind::standin ? "stand-in" : "product"); }

std::string core_name(const ::testing::TestParamInfo<core_kind> &info) {
  return info.param == core_kind::standin ? "StandinCore" : "ProductCore";
}

class RemoteSession : public ::testing::TestWithParam<core_kind> {};

TEST_P(RemoteSession, StreamsFramesAudioAndTakesInputUntilStopped) {
  const bool product = GetParam() == core_kind::product;
  if (product) {
    TESSARIN_REQUIRE_PRODUCT_CORE();
  } else {
    TESSARIN_REQUIRE_REAL_CORE();
  }
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir dir;
  // Two carts with recognisable saves: MBC5 with 8 KiB RAM, and MBC3 with a
  // clock and 32 KiB RAM plus its trailer.
  // Bytes no other test writes, so that none of them on disk can be another
  // test's.
  const std::string save1 = real_session::unique_bytes(0x2000);
  const std::string save2 = real_session::unique_bytes(0x8000) + gb_fixture::valid_trailer();
  remote_client_setup setup;
  setup.frontend = test_env::program("tessarin_n64_runtime_frontend");
  setup.rom = rom;
  setup.core = product ? real_session::product_core() : test_env::library("tessarin_standin_core");
  setup.video = real_session::video_rice;
  setup.audio = test_env::library("tessarin_test_audio_export_caller");
  setup.input = test_env::library("tessarin_standin_input");
  setup.rsp = real_session::rsp_hle;
  setup.data_dir = real_session::data_dir;
  setup.root = dir.path("session");
  setup.carts[0] = dir.write("cart1.gbc", gb_fixture::rom(0x1B, 0x02));
  setup.saves[0] = dir.write("cart1.sav", save1);
  setup.carts[1] = dir.write("cart2.gbc", gb_fixture::rom(0x10, 0x03));
  setup.saves[1] = dir.write("cart2.sav", save2);
  setup.environment = real_session::environment();
  for (const std::string &variable : real_session::temp_environment(dir.path("temp"))) {
    setup.environment.push_back(variable);
  }

  remote_client client;
  std::string error;
  const auto started = std::filesystem::file_time_type::clock::now();
  ASSERT_TRUE(remote_client_start(setup, &client, &error)) << error;
  // The saves went over the pipe: the client's copies go, so that nothing of
  // them is on disk but what the session may have put there.
  fs::remove(utf8_path(setup.saves[0]));
  fs::remove(utf8_path(setup.saves[1]));
  // Keep the controller state fresh: A and C-UP held, and the stick left.
  const std::uint32_t state = (1u << 7) | (1u << 11) | (1u << 15);
  ASSERT_TRUE(remote_client_write_input(client, state, remote_client_utc_ms()));
  ASSERT_TRUE(open_channel(client.channel, 60000)) << read_text_file(client.stdout_path)
                                                   << read_text_file(client.stderr_path);

  std::vector<unsigned char> frame(stream_frame_bytes);
  std::vector<unsigned char> audio(remote_media_audio_capacity);
  std::uint32_t last_frame = 0xFFFFFFFFu;
  std::uint32_t last_packet = 0xFFFFFFFFu;
  std::uint32_t previous_number = 0;
  int frames = 0;
  int colourful = 0;
  int audio_packets = 0;
  bool screenshot_requested = false;
  int screenshot_result = 0;
  const std::uint64_t end = platform::ticks_ms() + 60000;
  while (platform::ticks_ms() < end && (frames < 30 || audio_packets < 5 || screenshot_result == 0)) {
    remote_client_write_input(client, state, remote_client_utc_ms());
    std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
    std::uint64_t age = 0;
    if (tessarin_n64_runtime_remote_media_read_video(&last_frame, frame.data(), frame.size(), &width, &height,
                                                     &format, &bytes, &age) == 1) {
      EXPECT_EQ(width, 640u);
      EXPECT_EQ(height, 480u);
      EXPECT_EQ(format, 1u);
      if (frames > 0) {
        EXPECT_GT(last_frame, previous_number);
      }
      previous_number = last_frame;
      ++frames;
      std::set<std::uint32_t> colours;
      for (std::size_t i = 0; i + 2 < frame.size() && colours.size() < 2; i += 3 * 97) {
        colours.insert(frame[i] | (frame[i + 1] << 8) | (frame[i + 2] << 16));
      }
      colourful += colours.size() > 1 ? 1 : 0;
    }
    std::uint32_t rate = 0, channels = 0, audio_bytes = 0, number = 0;
    if (tessarin_n64_runtime_remote_media_read_audio(&last_packet, audio.data(), audio.size(), &rate, &channels,
                                                     &audio_bytes, &age) == 1) {
      EXPECT_EQ(rate, test_audio_rate);
      EXPECT_EQ(channels, test_audio_channels);
      EXPECT_TRUE(test_audio_pattern_check(audio.data(), audio_bytes, &number));
      ++audio_packets;
    }
    if (!screenshot_requested && frames >= 10) {
      screenshot_requested = tessarin_n64_runtime_remote_media_request_screenshot() == 0;
    } else if (screenshot_requested && screenshot_result == 0) {
      screenshot_result = tessarin_n64_runtime_remote_media_screenshot_result();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  producer_metrics metrics{};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&metrics), 0);
  tessarin_n64_runtime_remote_media_close();

  ASSERT_TRUE(remote_client_request_stop(client));
  platform::process_exit exit;
  bool ended_by_us = false;
  ASSERT_TRUE(remote_client_wait(&client, 60000, &exit, &ended_by_us));
  const std::string out = read_child_output(client.stdout_path);
  const std::string err = read_child_output(client.stderr_path);
  ASSERT_FALSE(ended_by_us) << out << err;
  EXPECT_TRUE(exit.exited && exit.code == 0) << out << err;

  EXPECT_GE(frames, 30) << out;
  EXPECT_GE(colourful, frames / 2) << "frames are one colour";
  EXPECT_GE(audio_packets, 5);
  EXPECT_EQ(screenshot_result, 1) << "the client screenshot was not reported saved";
  const std::vector<std::string> shots = real_session::list_dir(client.screenshots);
  ASSERT_EQ(shots.size(), 1u);
  // The product core names a remote session's screenshots by the mode and
  // role the runtime sets.
  EXPECT_EQ(shots[0].find("-room-host-000.png") != std::string::npos, product) << shots[0];
  // The statistics add up.
  EXPECT_GE(metrics.frames_published, static_cast<std::uint64_t>(frames));
  EXPECT_EQ(metrics.frames_published + metrics.capture_failures, metrics.capture_attempts);
  EXPECT_LE(metrics.readback_count, metrics.capture_attempts);
  EXPECT_GE(metrics.readback_count, metrics.frames_published);
  EXPECT_EQ(metrics.publish_count, metrics.readback_count);
  EXPECT_GE(metrics.frame_callbacks, metrics.capture_attempts);
  EXPECT_EQ(metrics.interval_count + 1, metrics.frame_callbacks);
  EXPECT_LE(metrics.interval_max_us, metrics.interval_sum_us);

  // The reference reader, a program of its own, reads the statistics the
  // runtime left in the channel: as many frames or more (the run went on
  // after the read above), adding up.
  const program_result probe = run_program_bounded(test_env::program("tessarin_remote_media_probe"),
                                                   {"--channel", client.channel, "--metrics"}, {}, 60000);
  ASSERT_TRUE(probe.exited && probe.exit_code == 0) << describe_run(probe);
  EXPECT_NE(probe.out.find("\"event\":\"metrics\",\"stable\":true"), std::string::npos) << probe.out;
  EXPECT_GE(probe_number(probe.out, "frames_published"), metrics.frames_published) << probe.out;
  EXPECT_EQ(probe_number(probe.out, "frames_published") + probe_number(probe.out, "capture_failures"),
            probe_number(probe.out, "capture_attempts"))
      << probe.out;

  EXPECT_NE(out.find("N64 Runtime: Transfer Pak memory ready ports=2 no_save=1\n"), std::string::npos) << out;
  // The test ROM is not in the core's database as a Transfer Pak game. The
  // product core plugs the Transfer Paks in and serves both carts' RAM from
  // memory; the stock core plugs nothing in, and the runtime says so once
  // for each cart.
  const auto unplugged = [](int controller) {
    return "N64 Runtime: controller " + std::to_string(controller) + " was given a Game Boy cart, but the core " +
           "plugged nothing into it";
  };
  for (int controller : {1, 2}) {
    SCOPED_TRACE(controller);
    const std::string plugged =
        "Core INFO: Game controller " + std::to_string(controller - 1) + " (Standard controller) has a Transfer pak";
    EXPECT_EQ(out.find(plugged) != std::string::npos, product) << out;
    const std::size_t told = err.find(unplugged(controller));
    EXPECT_EQ(told != std::string::npos, !product) << err;
    if (told != std::string::npos) {
      EXPECT_EQ(err.find(unplugged(controller), told + 1), std::string::npos) << err;
    }
  }
  if (product) {
    EXPECT_NE(out.find("Core INFO: GB Loader RAM: held in memory - 8192\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Core INFO: GB Loader RAM: held in memory - 32768\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Core INFO: Transfer Pak 2: cart RAM of 32768 bytes held in memory, clock from its trailer\n"),
              std::string::npos)
        << out;
  }
  EXPECT_NE(out.find("N64 Runtime: remote media IPC active at " + client.channel + "\n"), std::string::npos);
  EXPECT_NE(out.find("N64 Runtime: session stop dispatched to Core\n"), std::string::npos);
  // The input stand-in applied the client's state to controller 1.
  char applied[80];
  std::snprintf(applied, sizeof(applied), "Input INFO: remote state 0x%05x applied to controller 1\n", state);
  EXPECT_NE(out.find(applied), std::string::npos) << out;
  // The received saves never reach a disk: no file written since the start,
  // in the session folder, the run's temporary folder or (under Wine) Wine's
  // prefix, holds a 32-byte run of either (a run inside the clock trailer
  // alone is shared test data).
  std::vector<std::string> roots = real_session::scratch_roots(dir.path("temp"));
  roots.push_back(setup.root);
  const std::vector<std::string> pieces = real_session::pieces_on_disk(
      roots, started, {save1, save2}, 32,
      [](const std::string &, std::size_t secret, std::size_t offset) { return secret == 1 && offset >= 0x8000; });
  EXPECT_TRUE(pieces.empty()) << pieces.size() << " pieces, the first: " << pieces.front();
  EXPECT_EQ(real_session::list_dir(client.storage), (std::vector<std::string>{"slot1.gbc", "slot2.gbc"}));
}

INSTANTIATE_TEST_SUITE_P(Cores, RemoteSession, ::testing::Values(core_kind::standin, core_kind::product), core_name);

// A smoke run on the stand-in core and on the product core, which both
// report a screenshot's outcome: it ends with 0 when the shot was saved and
// with 18 when the core could not write it (the screenshot folder is a file).
class SmokeRun : public ::testing::TestWithParam<core_kind> {};

TEST_P(SmokeRun, ExitCodeFollowsTheScreenshotOutcome) {
  const bool product = GetParam() == core_kind::product;
  if (product) {
    TESSARIN_REQUIRE_PRODUCT_CORE();
  } else {
    TESSARIN_REQUIRE_REAL_CORE();
  }
  TESSARIN_REQUIRE_TEST_ROM(rom);
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "screenshot folder" : "screenshot path is a file");
    scratch_dir dir;
    std::vector<std::string> args = real_session::arguments(dir, rom);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--core") {
        args[i + 1] = product ? real_session::product_core() : test_env::library("tessarin_standin_core");
      }
      if (args[i] == "--screenshot-dir" && !writable) {
        args[i + 1] = dir.write("not_a_folder", "x");
      }
    }
    args.insert(args.end(), {"--frame", "30"});
    const program_result run = run_program_bounded(test_env::program("tessarin_n64_runtime_frontend"), args,
                                                   real_session::environment(), real_session::run_limit_ms);
    ASSERT_FALSE(run.timed_out) << describe_run(run);
    if (writable) {
      EXPECT_EQ(run.exit_code, 0) << describe_run(run);
      const std::vector<std::string> shots = real_session::list_dir(dir.path("screenshots"));
      ASSERT_EQ(shots.size(), 1u);
      // A local run's screenshot keeps the stock name.
      EXPECT_EQ(shots[0].find("-room"), std::string::npos) << shots[0];
      EXPECT_EQ(shots[0].find("-host"), std::string::npos) << shots[0];
    } else {
      EXPECT_EQ(run.exit_code, 18) << describe_run(run);
      EXPECT_NE(run.err.find("N64 Runtime: smoke-run screenshot could not be saved\n"), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("execution complete"), std::string::npos) << run.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, SmokeRun, ::testing::Values(core_kind::standin, core_kind::product), core_name);

// A frame count that is not a positive number is refused before anything
// starts: 0 would otherwise mean a run without a frame limit.
TEST(RemoteSessionTool, RefusesAFrameCountThatIsNotPositive) {
  const std::string tool = test_env::program("tessarin_remote_session");
  for (const char *frames : {"0", "-1", "4294967296", "12x", ""}) {
    scratch_dir root;
    const program_result result =
        run_program_bounded(tool, {"--root", root.path("session"), "--rom", root.path("game.z64"), "--frames", frames},
                            {}, 20000);
    EXPECT_TRUE(result.exited) << frames << ": " << describe_run(result);
    EXPECT_EQ(result.exit_code, 1) << frames << ": " << describe_run(result);
    EXPECT_NE(result.err.find("Usage: "), std::string::npos) << frames << ": " << result.err;
    EXPECT_FALSE(fs::exists(root.path("session"))) << frames;
  }
}

}  // namespace
