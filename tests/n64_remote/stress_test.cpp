// A writer process publishes patterned frames, metrics and audio (two
// writer threads) as fast as it can while this process reads: no accepted
// item may mix two writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/n64_remote/media_pattern.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

// Polls for the file every 2 ms and gives up once the ticks clock passes the start time plus
// timeout_ms, so a writer that never signals turns into a failed assertion rather than a hung
// test.
bool wait_for_file(const std::string &path, std::uint32_t timeout_ms) {
  const std::uint64_t end = platform::ticks_ms() + timeout_ms;
  while (!std::filesystem::exists(path)) {
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(2);
  }
  return true;
}

// The child runs the media_peer program in its stress-writer mode on the channel file. It creates
// channel + ".ready" once the reader may attach. The loop below reads until channel + ".done"
// appears or 60 seconds pass.
TEST(RemoteMediaStress, NoAcceptedItemIsTorn) {
  scratch_dir scratch;
  const std::string channel = scratch.path("media.bin");
  const std::string program = test_env::program("media_peer");
  const char *argv[] = {program.c_str(), "stress-writer", channel.c_str(), "2500", nullptr};
  platform::process_handle child;
  ASSERT_TRUE(platform::process_spawn(program.c_str(), argv, nullptr, nullptr, &child));
  // The reader is opened only after the ready marker exists, waiting at most 30 seconds for it.
  ASSERT_TRUE(wait_for_file(channel + ".ready", 30000));
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0);

  media_pattern::block();
  std::vector<unsigned char> frame(remote_media_video_capacity);
  std::vector<unsigned char> packet(remote_media_audio_capacity);
  // Both are passed by pointer to the read calls. After an accepted read they hold that item's
  // number, which then selects the pattern the item must match.
  std::uint32_t last_frame = 0, last_packet = 0;
  // torn counts accepted frames, packets or metrics records whose contents differ from the pattern
  // for their number. frame_order counts frames whose number did not rise.
  std::uint64_t frames = 0, packets = 0, metrics_reads = 0, torn = 0, frame_order = 0;
  const std::string done = channel + ".done";
  // Bounded even if the writer never finishes.
  const std::uint64_t give_up = platform::ticks_ms() + 60000;
  while (!std::filesystem::exists(done) && platform::ticks_ms() < give_up) {
    std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
    std::uint64_t age = 0;
    // Saved before the call because the call overwrites last_frame; comparing afterwards catches a
    // repeated or backward frame number.
    const std::uint32_t previous_frame = last_frame;
    if (tessarin_n64_runtime_remote_media_read_video(&last_frame, frame.data(), frame.size(), &width, &height,
                                                     &format, &bytes, &age) == 1) {
      ++frames;
      if (last_frame <= previous_frame) ++frame_order;
      const media_pattern::size2 size = media_pattern::frame_size(last_frame);
      // A frame is whole only if every field agrees with its number. The size must come from the
      // pattern, the format must equal the number's low bit, the byte count must be exactly
      // width*height*3, and the pixels must match. For example, frame 5 must carry format 1.
      const bool whole = width == size.width && height == size.height && format == (last_frame & 1u) &&
                         bytes == width * height * 3u &&
                         std::memcmp(frame.data(), media_pattern::frame_pixels(last_frame), bytes) == 0;
      if (!whole) ++torn;
    }
    std::uint32_t rate = 0, channels = 0;
    // bytes and age are shared with the video read above and are overwritten here.
    if (tessarin_n64_runtime_remote_media_read_audio(&last_packet, packet.data(), packet.size(), &rate, &channels,
                                                     &bytes, &age) == 1) {
      ++packets;
      const bool whole = channels == 2 && rate == media_pattern::packet_rate(last_packet) &&
                         bytes == media_pattern::packet_bytes(last_packet) &&
                         std::memcmp(packet.data(), media_pattern::packet_data(last_packet), bytes) == 0;
      if (!whole) ++torn;
    }
    producer_metrics m{};
    // Unlike the video and audio reads, success here is 0. A record with zero frame_callbacks is
    // not counted. The whole record is compared byte for byte with the pattern for its
    // frame_callbacks value, so a field left over from another write counts as torn.
    if (tessarin_n64_runtime_remote_media_read_producer_metrics(&m) == 0 && m.frame_callbacks != 0) {
      ++metrics_reads;
      const producer_metrics expected = media_pattern::metrics(m.frame_callbacks);
      if (std::memcmp(&m, &expected, sizeof m) != 0) ++torn;
    }
  }
  tessarin_n64_runtime_remote_media_close();
  platform::process_exit exit;
  // The writer must exit normally with code 0 as well as the reader finding nothing torn.
  ASSERT_TRUE(platform::process_wait(&child, &exit));
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(frame_order, 0u);
  // The run must have exercised the protocol, not just idled.
  EXPECT_GE(frames, 10u);
  EXPECT_GE(packets, 10u);
  EXPECT_GE(metrics_reads, 10u);
  // The counts go to standard output so a run shows how much traffic it actually checked.
  std::printf("accepted %llu frames, %llu packets, %llu metrics records\n", static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(packets), static_cast<unsigned long long>(metrics_reads));
}

}  // namespace
