// tessarin_remote_media_probe against channels written by this process and
// by a screenshot responder in another process.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/n64_remote/media_pattern.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

// Reads four bytes at offset as a little-endian unsigned value, folding from the highest byte
// down: bytes 03 00 00 00 give 3. Nothing here checks that four bytes exist, so the caller's size
// assertion has to come first.
std::uint32_t le32(const std::string &bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  return v;
}

std::string probe() { return test_env::program("tessarin_remote_media_probe"); }

// One item of each kind is written through this process's writer exports. The probe then reads the
// same file while the writer still has it open.
TEST(RemoteMediaProbe, WritesFramesAudioAndReports) {
  scratch_dir scratch;
  const std::string channel = scratch.path("media.bin");
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  // A 3x2 frame: top row red, green, blue; bottom row white, black, grey.
  const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  // Width 3, height 2 and format 1 at three bytes a pixel make 18 bytes, the count the frame event
  // must report.
  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(pixels, 3, 2, 1), 0);
  const unsigned char audio[] = {1, 0, 2, 0, 3, 0, 4, 0};
  tessarin_n64_runtime_remote_media_audio_pcm(audio, sizeof audio, 32000, 2);
  // Field k of metrics(n) is n times k. With n = 2 that gives frame_callbacks 2, interval_count 4
  // and publish_max_us 26, as the expected strings check.
  const producer_metrics metrics = media_pattern::metrics(2);
  tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);

  std::filesystem::create_directory(scratch.path("frames"));
  const std::string wav = scratch.path("audio.wav");
  const program_result result = run_program(
      probe(), {"--channel", channel, "--header", "--metrics", "--frames", scratch.path("frames"), "--audio", wav});
  // Closed before the assertions because this test has no fixture to close it. A failed ASSERT
  // returns early and would otherwise leave the process-wide channel open for later tests.
  tessarin_n64_runtime_remote_media_close();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string &out = result.out;
  EXPECT_NE(out.find("{\"event\":\"frame\",\"frame\":1,\"width\":3,\"height\":2,\"format\":1,\"bytes\":18,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"event\":\"audio\",\"packet\":1,\"rate\":32000,\"channels\":2,\"bytes\":8,"),
            std::string::npos)
      << out;
  // One complete frame leaves video_seq at 2 and video_frame at 1. Version 4 is the one a new
  // channel carries.
  EXPECT_NE(out.find("\"magic\":\"S64IPC1\",\"version\":4,\"screenshot_state\":0,\"video_seq\":2,\"video_frame\":1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"event\":\"metrics\",\"stable\":true,\"frame_callbacks\":2,\"interval_count\":4,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"publish_max_us\":26}"), std::string::npos) << out;
  EXPECT_NE(out.find("{\"event\":\"summary\",\"frames\":1,\"audio_packets\":1,\"audio_bytes\":8}"),
            std::string::npos)
      << out;

  const std::string bmp = read_text_file(scratch.path("frames/frame_000000.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 2u * 12u);  // rows of 9 bytes padded to 12
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Width sits at offset 18 and height at offset 22 of the bitmap header.
  EXPECT_EQ(le32(bmp, 18), 3u);
  EXPECT_EQ(le32(bmp, 22), 2u);
  // Bottom-up, B G R: the first stored row is the bottom one.
  EXPECT_EQ(bmp.substr(54, 12), std::string("\xff\xff\xff\x00\x00\x00\x80\x80\x80\0\0\0", 12));
  // The second stored row is the top one: red, green and blue turned to B G R, followed by the
  // same three bytes of padding.
  EXPECT_EQ(bmp.substr(66, 12), std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00\0\0\0", 12));

  const std::string wave = read_text_file(wav);
  ASSERT_EQ(wave.size(), 44u + 8u);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own eight bytes: 52 - 8 = 44.
  EXPECT_EQ(le32(wave, 4), 44u);
  EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
  // Offset 24 holds the sample rate and offset 40 the data size, 8 here.
  EXPECT_EQ(le32(wave, 24), 32000u);
  EXPECT_EQ(le32(wave, 40), 8u);
  EXPECT_EQ(wave.substr(44), std::string(reinterpret_cast<const char *>(audio), sizeof audio));
}

// Exit codes: 0 for help, 1 for any usage error, 2 when the channel file cannot be opened.
TEST(RemoteMediaProbe, UsageAndMissingChannel) {
  scratch_dir scratch;
  const program_result help = run_program(probe(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--channel FILE"), std::string::npos);
  EXPECT_EQ(run_program(probe(), {"--frames"}).exit_code, 1);
  // This exits 1, not 2: the bad --watch-ms value is caught before the absent channel x is opened.
  EXPECT_EQ(run_program(probe(), {"--channel", "x", "--watch-ms", "-1"}).exit_code, 1);
  EXPECT_EQ(run_program(probe(), {"--bogus"}).exit_code, 1);
  const program_result missing = run_program(probe(), {"--channel", scratch.path("none.bin")});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("cannot open the remote media channel"), std::string::npos);
}

// The screenshot handshake across processes: the probe asks, a stand-in
// runtime answers.
TEST(RemoteMediaProbe, ScreenshotOutcome) {
  // Each answer gets its own scratch directory, so the second round never sees the first round's
  // channel or ready file.
  for (const char *answer : {"ok", "fail"}) {
    scratch_dir scratch;
    const std::string channel = scratch.path("media.bin");
    const std::string peer = test_env::program("media_peer");
    // The argument list ends in nullptr. The responder waits up to 20000 ms for a request and
    // returns 4 if none comes.
    const char *argv[] = {peer.c_str(), "responder", channel.c_str(), "20000", answer, nullptr};
    platform::process_handle child;
    ASSERT_TRUE(platform::process_spawn(peer.c_str(), argv, nullptr, nullptr, &child));
    // media_peer creates the .ready file only after open_writer has succeeded. Waiting for it
    // keeps the probe from opening a channel that does not exist yet, which would end it with exit
    // code 2.
    const std::uint64_t end = platform::ticks_ms() + 30000;
    while (!std::filesystem::exists(channel + ".ready") && platform::ticks_ms() < end) platform::sleep_ms(2);
    const program_result result =
        run_program(probe(), {"--channel", channel, "--screenshot", "--screenshot-timeout-ms", "20000"});
    platform::process_exit exit;
    // The responder exits once it has answered, so exit code 0 means it saw the request and
    // finished it.
    ASSERT_TRUE(platform::process_wait(&child, &exit));
    EXPECT_EQ(exit.code, 0) << answer;
    const bool ok = std::string(answer) == "ok";
    // The probe exits 0 when the runtime reports the screenshot saved and 4 when it reports
    // failure.
    EXPECT_EQ(result.exit_code, ok ? 0 : 4) << result.err;
    EXPECT_NE(result.out.find(ok ? "{\"event\":\"screenshot\",\"result\":\"saved\"}"
                                 : "{\"event\":\"screenshot\",\"result\":\"failed\"}"),
              std::string::npos)
        << result.out;
  }
}

}  // namespace
