// The viewer on a real session: the runtime on the Debian core through the
// stand-ins, the test ROM, the viewer's window on a private X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "test_roms/transfer_pak/report_format.h"
#include "tests/n64_real/real_session_support.h"
#include "tests/n64_real/tpak_rom_support.h"
#include "tests/remote_play/viewer_support.h"
#include "tests/standins/audio_pattern.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

using namespace viewer_test;

// Wide enough that the video plugin's own window, centred, leaves the
// viewer's window in the top-left corner uncovered.
constexpr int display_width = 2000;
constexpr int display_height = 1000;

TEST(RemotePlayReal, ViewerShowsTheGameTakesInputAndAScreenshotAndStopsTheRuntime) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  const std::string missing = x_display::missing_tools();
  if (!missing.empty()) GTEST_SKIP() << "missing " << missing;
  scratch_dir dir;
  const std::string root = dir.path("session");
  x_display::window_program_options options;
  options.program = test_env::program("tessarin_remote_play");
  options.arguments = {"--rom", rom, "--root", root,
                       // Audio packets with a known pattern: the test ROM is silent.
                       "--audio", test_env::library("tessarin_test_audio_export_caller")};
  options.environment = real_session::environment();
  options.title = window_title;
  options.display_width = display_width;
  options.display_height = display_height;
  options.wait_limit_ms = wait_limit_ms;
  x_display::window_program viewer(options);
  ASSERT_TRUE(viewer.ready()) << viewer.failure();
  viewer.xdotool({"windowmove", "--sync", viewer.window(), "0", "0"});

  // The window shows a frame the runtime published while the screen was
  // grabbed (the test ROM's picture moves), turned right way up.
  test_image::image frame;
  ASSERT_TRUE(newest_frame(root + "/media.ipc", wait_limit_ms, &frame)) << viewer.failure();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  test_image::image screen;
  std::string error;
  long best = -1;
  int colours = 0;
  for (int attempt = 0; attempt < 5 && best != 0; ++attempt) {
    bool grabbed = false;
    const std::vector<test_image::image> published = frames_around(
        root + "/media.ipc", [&] { grabbed = test_image::grab_display(viewer.display(), &screen, &error); });
    ASSERT_TRUE(grabbed) << error;
    ASSERT_FALSE(published.empty()) << "no frame published around the grab";
    colours = colours_in(screen, 0, 0, 640, 480, 16);
    for (const test_image::image &candidate : published) {
      const long differing = differing_pixels(screen, 0, 0, candidate, 0);
      if (best < 0 || differing < best) best = differing;
    }
  }
  EXPECT_GT(colours, 1) << "the viewer window is one colour";
  EXPECT_EQ(best, 0) << "the viewer window shows none of the frames published around the grab";
  ASSERT_TRUE(screen.width >= 640 && screen.height >= 480);

  // A held key reaches controller 1: Left Shift is the A button.
  viewer.xdotool({"windowfocus", "--sync", viewer.window()});
  viewer.xdotool({"keydown", "Shift_L"});
  platform::sleep_ms(1500);
  viewer.xdotool({"keyup", "Shift_L"});

  // F12: the core writes a screenshot and the handshake says so.
  viewer.keys({"F12"}, 50);
  const std::string screenshots = root + "/screenshots";
  const std::uint64_t shot_end = platform::ticks_ms() + wait_limit_ms;
  while (real_session::list_dir(screenshots).empty() && platform::ticks_ms() < shot_end) platform::sleep_ms(100);
  platform::sleep_ms(500);

  ASSERT_EQ(close_window(viewer), "");
  const program_result result = viewer.finish(run_limit_ms);
  const std::string out = read(root + "/runtime.out");
  EXPECT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << out;
  EXPECT_NE(result.out.find("screenshot saved in " + screenshots), std::string::npos) << result.out;
  EXPECT_EQ(real_session::list_dir(screenshots).size(), 1u);
  EXPECT_NE(result.out.find("runtime exit code 0"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(" 0 audio packets"), std::string::npos) << result.out;
  EXPECT_NE(out.find("Input INFO: remote state 0x00080 applied to controller 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("N64 Runtime: session stop request received"), std::string::npos) << out;
}

// The test audio source through the real runtime and a headless viewer,
// at its real rate of 50 packets a second: every packet heard after the
// first arrives, whole and in order, and the WAV the viewer writes holds
// them back to back.
TEST(RemotePlayReal, EveryAudioPacketArrivesInOrder) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TEST_ROM(rom);
  scratch_dir dir;
  const std::string root = dir.path("session");
  const std::string wav = dir.path("heard.wav");
  std::vector<std::string> environment = real_session::environment();
  environment.push_back("TESSARIN_TEST_AUDIO_PERIOD_MS=20");
  environment.push_back("TESSARIN_TEST_AUDIO_COUNT_FILE=" + dir.path("pushed.txt"));
  const program_result result = run_program_bounded(
      test_env::program("tessarin_remote_play"),
      {"--rom", rom, "--root", root, "--headless", "90", "--wav", wav, "--audio",
       test_env::library("tessarin_test_audio_export_caller")},
      environment, run_limit_ms);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << read(root + "/runtime.out");
  EXPECT_NE(result.out.find(" received, 0 lost"), std::string::npos) << result.out;

  const std::string heard = read(wav);
  ASSERT_GT(heard.size(), 44u);
  EXPECT_EQ(heard.compare(0, 4, "RIFF"), 0);
  const std::string data = heard.substr(44);
  ASSERT_EQ(data.size() % test_audio_packet_bytes, 0u) << data.size();
  const std::size_t packets = data.size() / test_audio_packet_bytes;
  EXPECT_GE(packets, 50u);
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < packets; ++i) {
    std::uint32_t number = 0;
    ASSERT_TRUE(test_audio_pattern_check(reinterpret_cast<const unsigned char *>(data.data()) +
                                             i * test_audio_packet_bytes,
                                         test_audio_packet_bytes, &number))
        << "packet " << i << " is not whole";
    if (i == 0) first = number;
    ASSERT_EQ(number, first + i) << "packet " << i << " out of order or missing";
  }
  // The plugin pushed at least what was heard, and kept pushing until the
  // runtime stopped.
  unsigned long long pushed = 0;
  ASSERT_EQ(std::sscanf(read(dir.path("pushed.txt")).c_str(), "pushed %llu", &pushed), 1);
  EXPECT_GE(pushed, first + packets);
}

// The viewer's --cart1/--save1 reach the game: the Transfer Pak test ROM
// reads the cart and the save the viewer sent over the pipe (its report,
// in the session's save folder, names them), and the save file given stays
// as it was.
TEST(RemotePlayReal, GameReadsTheCartTheViewerSent) {
  TESSARIN_REQUIRE_REAL_CORE();
  TESSARIN_REQUIRE_TPAK_ROM(tpak);
  scratch_dir dir;
  ASSERT_TRUE(tpak_rom::make_data_dir(dir.path("data")));
  const std::string cart = tpak_rom::cart("VIEWER CART", 0x13, 3);  // MBC3, 32 KiB, no clock
  const std::string save = gb_fixture::pattern(32768, 41);
  const std::string cart_path = dir.write("viewer.gbc", cart);
  const std::string save_path = dir.write("viewer.sav", save);
  const std::string root = dir.path("session");
  const program_result result =
      run_program_bounded(test_env::program("tessarin_remote_play"),
                          {"--rom", tpak, "--root", root, "--data-dir", dir.path("data"), "--headless", "60", "--cart1",
                           cart_path, "--save1", save_path},
                          real_session::environment(), run_limit_ms);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << describe_run(result) << read(root + "/runtime.out");

  const tpak_rom::report r = tpak_rom::read_report(root + "/saves");
  ASSERT_TRUE(r.complete) << tpak_rom::describe(r) << read(root + "/runtime.out");
  const tpak_rom::port_record &port1 = r.ports[0];
  EXPECT_EQ(port1.kind, unsigned{tpak_kind_transfer_pak_cart}) << tpak_rom::describe(r);
  EXPECT_EQ(port1.title, "VIEWER CART");
  EXPECT_EQ(port1.ram_size, 32768u);
  EXPECT_EQ(port1.first, save.substr(0, 32)) << tpak_rom::describe(r);
  EXPECT_EQ(port1.last, save.substr(32768 - 32)) << tpak_rom::describe(r);
  EXPECT_EQ(port1.flags & (tpak_flag_first_ok | tpak_flag_last_ok), unsigned{tpak_flag_first_ok | tpak_flag_last_ok});
  EXPECT_EQ(read(save_path), save);
}

}  // namespace
