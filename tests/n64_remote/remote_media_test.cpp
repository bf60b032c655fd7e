// The media channel in one process (the writer's mapping read through the
// reader operations) and against a writer in another process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "n64_runtime/remote_media_ipc.h"
#include "tests/n64_remote/media_pattern.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

// Writes `value` at `offset` of the file behind the mapping; the mapping is
// shared, so the channel sees it as another process's store.
void poke32(const std::string &path, std::size_t offset, std::uint32_t value) {
  // Opened for both reading and writing, so the file is not truncated. The value is stored in host
  // byte order.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// Adds a non-fatal failure if the header cannot be read, then returns the zeroed header.
remote_media_header header() {
  remote_media_header h{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&h), 0);
  return h;
}

struct video_read {
  int result;
  std::uint32_t width, height, format, bytes;
  std::uint64_t age_us;
};

// The destination's size is passed as its capacity. *last holds the number of the newest frame
// already read and is advanced only when a frame is copied.
video_read read_video(std::uint32_t *last, std::vector<unsigned char> *destination) {
  video_read r{};
  r.result = tessarin_n64_runtime_remote_media_read_video(last, destination->data(), destination->size(), &r.width,
                                                          &r.height, &r.format, &r.bytes, &r.age_us);
  return r;
}

// The channel is one process-wide state, so every test closes it. Closing an already closed
// channel is harmless.
class RemoteMedia : public ::testing::Test {
 protected:
  void TearDown() override { tessarin_n64_runtime_remote_media_close(); }
  scratch_dir scratch;
  std::string channel = scratch.path("media.bin");
};

TEST_F(RemoteMedia, OpenCreatesAZeroedChannelAndReadersCheckIt) {
  // Null, empty, a missing file for the reader and a writer path in an absent directory are all
  // refused.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_writer(nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_writer(""), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), -1);  // missing
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_writer(scratch.path("no/such/dir/m").c_str()), -1);

  // A writer truncates and zeroes whatever was there.
  scratch.write("media.bin", std::string(100, '\x7f'));
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  // While one channel is open, neither a second writer nor a reader can be opened.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), -1);  // already open
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), -1);
  tessarin_n64_runtime_remote_media_close();
  // After close the file has the full channel size. It holds the magic S64IPC1 with its
  // terminating zero, version 4 in the four bytes at offset 8, and zeros everywhere else, so every
  // counter starts at 0.
  EXPECT_EQ(std::filesystem::file_size(channel), remote_media_channel_size);
  std::string bytes = read_text_file(channel);
  ASSERT_EQ(bytes.size(), remote_media_channel_size);
  EXPECT_EQ(bytes.substr(0, 12), std::string("S64IPC1\0\4\0\0\0", 12));
  EXPECT_EQ(bytes.find_first_not_of('\0', 12), std::string::npos);

  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0);
  tessarin_n64_runtime_remote_media_close();

  struct row {
    const char *what;
    std::string content;
  };
  // Each row spoils one thing about the valid file: its version, one byte of its magic, or its
  // length, down to just its first 192 bytes.
  std::string version3 = bytes;
  version3[8] = 3;
  std::string bad_magic = bytes;
  bad_magic[6] = '2';
  const row rejected[] = {
      {"version 3", version3},
      {"magic", bad_magic},
      {"one byte short", bytes.substr(0, remote_media_channel_size - 1)},
      {"header only", bytes.substr(0, 192)},
  };
  // A good open right after each refused one shows that the refusal left nothing open; an open
  // while another is open would fail.
  for (const row &r : rejected) {
    const std::string path = scratch.write("other.bin", r.content);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_open_reader(path.c_str()), -1) << r.what;
    // Nothing stays open after a rejected open.
    ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0) << r.what;
    tessarin_n64_runtime_remote_media_close();
  }
}

#ifndef _WIN32
// Only a regular file is opened: anything else at the path is refused
// before a byte is written, and what a link points to is left alone.
TEST_F(RemoteMedia, OnlyARegularFileAtThePathIsOpened) {
  namespace fs = std::filesystem;
  // The paths tried: a link to a file whose content must survive, an empty folder, a FIFO made
  // with mkfifo, a link to nothing and a link to the folder.
  const std::string victim = scratch.write("victim.txt", "twenty bytes of text");
  fs::create_directory(scratch.path("folder"));
  ASSERT_EQ(run_program("/usr/bin/mkfifo", {scratch.path("fifo")}).exit_code, 0);
  fs::create_symlink(victim, scratch.path("link"));
  fs::create_symlink(scratch.path("nowhere.bin"), scratch.path("dangling"));
  fs::create_symlink(scratch.path("folder"), scratch.path("folder_link"));
  // Both kinds of open refuse every one of these paths.
  for (const char *name : {"link", "dangling", "folder", "folder_link", "fifo"}) {
    const std::string path = scratch.path(name);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_open_writer(path.c_str()), -1) << name;
    EXPECT_EQ(tessarin_n64_runtime_remote_media_open_reader(path.c_str()), -1) << name;
  }
  // None of the refusals wrote through a link or created a link's target.
  EXPECT_EQ(read_text_file(victim), "twenty bytes of text");
  EXPECT_FALSE(fs::exists(scratch.path("nowhere.bin"))) << "a dangling link made its target";
  EXPECT_TRUE(fs::is_empty(scratch.path("folder")));
  // A link to a good channel is refused as well, and the channel kept.
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  tessarin_n64_runtime_remote_media_close();
  fs::create_symlink(channel, scratch.path("channel_link"));
  // Refused even though channel_link leads to a file the reader accepts when it is named directly.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_open_reader(scratch.path("channel_link").c_str()), -1);
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0);
}

// Another process (here: this test through the file) cuts the channel's
// file short under the writer's mapping. The first access that reaches past
// the new end loses the channel instead of ending the process with SIGBUS;
// every later operation acts as on a closed channel.
TEST_F(RemoteMedia, AWriterSurvivesItsFileCutShort) {
  // Frames are written as 640x480 format 1 from this buffer of stream_frame_bytes bytes. The
  // packet is 16384 bytes, the largest the audio export takes.
  const std::vector<unsigned char> frame(stream_frame_bytes, 0x5A);
  const unsigned char packet[16384] = {1, 2, 3};
  const producer_metrics metrics = media_pattern::metrics(3);
  // Names the first operation whose store lands on a page the cut removed, in the runtime's order:
  // video, metrics, audio, screenshot.
  enum step { video, metrics_write, audio, screenshot };
  struct row {
    const char *what;
    std::uintmax_t cut_to;
    step first_to_fault;
  };
  // Cutting to 0 or 4096 takes away the video area, so the video write is the first to fault. The
  // other two cuts keep the video area and leave the audio area partly gone, so video and metrics
  // still succeed and the audio packet faults.
  const row rows[] = {
      {"emptied", 0, video},
      {"header page kept", 4096, video},
      {"video area kept, audio cut", remote_media_audio_offset + 100, audio},
      // Within the last page the kernel keeps the bytes past the end mapped:
      // only a page wholly past it faults.
      {"last two pages cut", remote_media_channel_size - 8192, audio},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
    // A frame goes through the mapping before the cut, so the channel has been in use and is not
    // yet lost.
    ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 640, 480, 1), 0);
    EXPECT_FALSE(tessarin_n64_runtime_remote_media_lost());
    // Shrinks the file under the live mapping, as another process could.
    std::filesystem::resize_file(channel, r.cut_to);

    // The steps in the runtime's order up to the one that reaches past the
    // end; the ones before it still work.
    if (r.first_to_fault != video) {
      EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 640, 480, 1), 0);
      tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
      EXPECT_FALSE(tessarin_n64_runtime_remote_media_lost());
      tessarin_n64_runtime_remote_media_audio_pcm(packet, sizeof packet, 48000, 2);
    } else {
      // The faulting video write reports -1, and the channel becomes lost.
      EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 640, 480, 1), -1);
    }
    // The audio export returns nothing, so lost is the only sign that its store faulted.
    EXPECT_TRUE(tessarin_n64_runtime_remote_media_lost());

    // Lost: nothing reaches the mapping any more, even what would fit.
    EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 1, 1, 1), -1);
    tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
    tessarin_n64_runtime_remote_media_audio_pcm(packet, 4, 48000, 2);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 0);
    tessarin_n64_runtime_remote_media_finish_screenshot(true);
    remote_media_header h{};
    EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&h), -1);
    EXPECT_TRUE(tessarin_n64_runtime_remote_media_lost());
    EXPECT_EQ(std::filesystem::file_size(channel), r.cut_to) << "the lost channel's file was written to";

    // Closing ends the lost state; a new channel on the path works.
    tessarin_n64_runtime_remote_media_close();
    EXPECT_FALSE(tessarin_n64_runtime_remote_media_lost());
    // Reopening makes a fresh full-size channel, and frame numbering restarts, so the first frame
    // is number 1 again.
    ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 640, 480, 1), 0);
    EXPECT_EQ(header().video_frame, 1u);
    tessarin_n64_runtime_remote_media_close();
  }
}

// A reader whose file is cut short sees no channel instead of dying.
TEST_F(RemoteMedia, AReaderSurvivesItsFileCutShort) {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  const unsigned char pixels[12] = {9, 9, 9};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(pixels, 2, 2, 1), 0);
  tessarin_n64_runtime_remote_media_close();
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0);
  // Emptied while the reader holds it open.
  std::filesystem::resize_file(channel, 0);
  std::vector<unsigned char> out(64);
  std::uint32_t last = 0;
  // The failed read leaves last untouched and marks the channel lost. The reader's other
  // operations then answer as they do on a closed channel.
  EXPECT_EQ(read_video(&last, &out).result, -1);
  EXPECT_EQ(last, 0u);
  EXPECT_TRUE(tessarin_n64_runtime_remote_media_lost());
  producer_metrics got{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&got), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), -1);
  // screenshot_result gives 0, the same as with no channel at all.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);
}
#endif

TEST_F(RemoteMedia, VideoFramesAreReadOnceEach) {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  // 3 x 5 pixels at three bytes each make 45 bytes numbered 1 to 45, so any misplaced byte shows.
  std::vector<unsigned char> frame(3 * 5 * 3);
  for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<unsigned char>(k + 1);
  std::vector<unsigned char> out(remote_media_video_capacity, 0xEE);
  std::uint32_t last = 0;
  // Result 0 means no new frame, 1 a frame copied, -1 an error.
  EXPECT_EQ(read_video(&last, &out).result, 0);  // nothing written yet

  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 3, 5, 1), 0);
  video_read r = read_video(&last, &out);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(r.width, 3u);
  EXPECT_EQ(r.height, 5u);
  EXPECT_EQ(r.format, 1u);
  EXPECT_EQ(r.bytes, 45u);
  // Only an upper bound is checked, since the age depends on how long the read came after the
  // write.
  EXPECT_LT(r.age_us, 5'000'000u);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin()));
  EXPECT_EQ(out[45], 0xEE);  // only the frame's bytes are copied
  // last now equals the newest frame number, so further reads return 0 until another frame is
  // written.
  EXPECT_EQ(read_video(&last, &out).result, 0);
  EXPECT_EQ(read_video(&last, &out).result, 0);

  // A destination smaller than the frame gets nothing and keeps its number.
  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(frame.data(), 3, 5, 0), 0);
  std::vector<unsigned char> small(44, 0xEE);
  // 44 bytes is one short of the 45-byte frame. Nothing is copied and last stays 1, so the frame
  // can still be read into a large enough buffer.
  EXPECT_EQ(read_video(&last, &small).result, 0);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(small, std::vector<unsigned char>(44, 0xEE));
  r = read_video(&last, &out);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.format, 0u);
  EXPECT_EQ(last, 2u);

  // Missing pointers.
  std::uint32_t w, h, f, b;
  std::uint64_t age;
  // A null last pointer or a null age pointer fails with -1.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_video(nullptr, out.data(), out.size(), &w, &h, &f, &b, &age), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_video(&last, out.data(), out.size(), &w, &h, &f, &b, nullptr), -1);
}

TEST_F(RemoteMedia, RejectedWritesLeaveTheChannelAlone) {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  // Big enough that every oversized row below has bytes behind it; 1920x1080 is the largest frame
  // accepted.
  std::vector<unsigned char> big(1921u * 1081u * 3u, 1);
  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(big.data(), 1920, 1080, 1), 0);
  const unsigned char audio[4] = {9, 9, 9, 9};
  tessarin_n64_runtime_remote_media_audio_pcm(audio, sizeof audio, 48000, 2);
  const remote_media_header before = header();
  // Each completed write raises its sequence by 2, so one frame and one packet leave both at 2.
  EXPECT_EQ(before.video_seq, 2u);
  EXPECT_EQ(before.audio_seq, 2u);

  struct video_row {
    const void *pixels;
    std::uint32_t width, height, format;
  };
  // Refused here: width 1921, height 1081, a zero dimension, format 2 and null pixels.
  const video_row videos[] = {{big.data(), 1921, 1, 1}, {big.data(), 1, 1081, 1}, {big.data(), 0, 1, 1},
                              {big.data(), 1, 0, 1},    {big.data(), 4, 4, 2},    {nullptr, 4, 4, 1}};
  for (const video_row &v : videos) {
    EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(v.pixels, v.width, v.height, v.format), -1)
        << v.width << "x" << v.height << " format " << v.format;
  }
  std::vector<unsigned char> packet(16385, 2);
  struct audio_row {
    const void *bytes;
    std::uint32_t count, rate, channels;
  };
  // Refused here: 16385 bytes, 0 bytes, rates 7999 and 192001, 1 or 3 channels, and null data.
  const audio_row audios[] = {{packet.data(), 16385, 48000, 2}, {packet.data(), 0, 48000, 2},
                              {packet.data(), 64, 7999, 2},     {packet.data(), 64, 192001, 2},
                              {packet.data(), 64, 48000, 1},    {packet.data(), 64, 48000, 3},
                              {nullptr, 64, 48000, 2}};
  for (const audio_row &a : audios) {
    tessarin_n64_runtime_remote_media_audio_pcm(a.bytes, a.count, a.rate, a.channels);
  }
  tessarin_n64_runtime_remote_media_write_producer_metrics(nullptr);

  const remote_media_header after = header();
  // The header is unchanged byte for byte, and the audio area still holds the four-byte packet
  // written before the rejected calls.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  std::vector<unsigned char> out(remote_media_audio_capacity);
  std::uint32_t last = 0, rate = 0, channels = 0, bytes = 0;
  std::uint64_t age = 0;
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, out.data(), out.size(), &rate, &channels, &bytes,
                                                         &age),
            1);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(out[0], 9);
}

TEST_F(RemoteMedia, AudioPacketsAtTheLimits) {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  // 16384 bytes of the pattern block, the largest packet accepted.
  const std::vector<unsigned char> packet(media_pattern::packet_data(1), media_pattern::packet_data(1) + 16384);
  tessarin_n64_runtime_remote_media_audio_pcm(packet.data(), 16384, 48000, 2);
  std::vector<unsigned char> out(16384);
  std::uint32_t last = 0, rate = 0, channels = 0, bytes = 0;
  std::uint64_t age = 0;
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, out.data(), out.size(), &rate, &channels, &bytes,
                                                         &age),
            1);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(bytes, 16384u);
  EXPECT_EQ(out, packet);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, out.data(), out.size(), &rate, &channels, &bytes,
                                                         &age),
            0);
  // 8000 and 192000 Hz are the accepted bounds, and a single byte is a valid packet. Each packet
  // advances the number, which reaches 3.
  for (std::uint32_t rate_hz : {8000u, 192000u}) {
    tessarin_n64_runtime_remote_media_audio_pcm(packet.data(), 1, rate_hz, 2);
    ASSERT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, out.data(), out.size(), &rate, &channels, &bytes,
                                                           &age),
              1);
    EXPECT_EQ(rate, rate_hz);
    EXPECT_EQ(bytes, 1u);
  }
  EXPECT_EQ(last, 3u);
  std::vector<unsigned char> small(3);
  // The 4-byte packet does not fit in 3 bytes: the read returns 0 and last stays 3.
  tessarin_n64_runtime_remote_media_audio_pcm(packet.data(), 4, 44100, 2);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, small.data(), small.size(), &rate, &channels, &bytes,
                                                         &age),
            0);
  EXPECT_EQ(last, 3u);
}

TEST_F(RemoteMedia, AWriteInProgressIsNotRead) {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  const unsigned char pixels[3] = {1, 2, 3};
  ASSERT_EQ(tessarin_n64_runtime_remote_media_write_video(pixels, 1, 1, 1), 0);
  const producer_metrics metrics = media_pattern::metrics(3);
  tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
  // The pokes below overwrite these two counters at offsets 16 and 48 of the file.
  ASSERT_EQ(header().video_seq, 2u);
  ASSERT_EQ(header().metrics_seq, 2u);

  // Another writer holds both counters odd.
  poke32(channel, 16, 3);
  poke32(channel, 48, 3);
  std::vector<unsigned char> out(16, 0xEE);
  std::uint32_t last = 0;
  // An odd video counter reads as no new frame, and last and the destination stay untouched.
  EXPECT_EQ(read_video(&last, &out).result, 0);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(out[0], 0xEE);
  producer_metrics got{};
  // An odd metrics counter gives 1, and frame_callbacks stays 0. A stable record gives 0, and a
  // null destination gives -1.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&got), 1);
  EXPECT_EQ(got.frame_callbacks, 0u);

  // It finishes.
  poke32(channel, 16, 4);
  poke32(channel, 48, 4);
  // Once both counters are even again, the same frame and record are read whole.
  EXPECT_EQ(read_video(&last, &out).result, 1);
  EXPECT_EQ(out[2], 3);
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&got), 0);
  EXPECT_EQ(std::memcmp(&got, &metrics, sizeof got), 0);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(nullptr), -1);

  // A byte count beyond the area is never trusted.
  poke32(channel, 36, static_cast<std::uint32_t>(remote_media_video_capacity + 1));
  std::vector<unsigned char> huge(remote_media_video_capacity + 16);
  // last is reset, so the frame would otherwise count as new. Only the byte count at offset 36,
  // one past the area's capacity, makes the read return 0, even into a buffer large enough for it.
  last = 0;
  EXPECT_EQ(read_video(&last, &huge).result, 0);
}

// screenshot_state runs from 0 to 1 on a request, to 2 when it is taken, then to 3 when saved or
// -1 when failed. It returns to 0 once the result has been collected.
TEST_F(RemoteMedia, ScreenshotHandshake) {
  // No channel: every step fails harmlessly.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 0);
  tessarin_n64_runtime_remote_media_finish_screenshot(true);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);

  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(channel.c_str()), 0);
  auto state = [] { return header().screenshot_state; };
  // Nothing happens out of order.
  EXPECT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 0);
  tessarin_n64_runtime_remote_media_finish_screenshot(true);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);

  for (bool ok : {true, false}) {
    EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), 0);
    // A second request while one is pending is refused.
    EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), -1);
    EXPECT_EQ(state(), 1);
    tessarin_n64_runtime_remote_media_finish_screenshot(ok);  // not taken yet
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);
    // The runtime takes the request once; a second take finds none.
    EXPECT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 1);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_take_screenshot_request(), 0);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), -1);
    // Finishing is accepted only in state 2 and only once, so the second finish below changes
    // nothing.
    tessarin_n64_runtime_remote_media_finish_screenshot(ok);
    EXPECT_EQ(state(), ok ? 3 : -1);
    tessarin_n64_runtime_remote_media_finish_screenshot(!ok);  // already finished
    EXPECT_EQ(state(), ok ? 3 : -1);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_request_screenshot(), -1);
    // The result is handed out once, as 1 or -1. After that it reads 0, and the state is back to 0
    // for the next round.
    EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), ok ? 1 : -1);
    EXPECT_EQ(tessarin_n64_runtime_remote_media_screenshot_result(), 0);
    EXPECT_EQ(state(), 0);
  }
}

// Nothing is open here: writes return -1 or do nothing, reads return -1, and close may be called
// twice in a row.
TEST_F(RemoteMedia, AClosedChannelIsHarmless) {
  std::vector<unsigned char> out(64);
  std::uint32_t last = 0, a = 0, b = 0, c = 0;
  std::uint64_t age = 0;
  const unsigned char pixels[3] = {};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_write_video(pixels, 1, 1, 1), -1);
  tessarin_n64_runtime_remote_media_audio_pcm(pixels, 3, 48000, 2);
  const producer_metrics metrics{};
  tessarin_n64_runtime_remote_media_write_producer_metrics(&metrics);
  EXPECT_EQ(read_video(&last, &out).result, -1);
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_audio(&last, out.data(), out.size(), &a, &b, &c, &age), -1);
  producer_metrics got{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&got), -1);
  remote_media_header h{};
  EXPECT_EQ(tessarin_n64_runtime_remote_media_read_header(&h), -1);
  tessarin_n64_runtime_remote_media_close();
  tessarin_n64_runtime_remote_media_close();
}

// A writer in another process; the file outlives it and is read afterwards.
TEST_F(RemoteMedia, WriterInAnotherProcess) {
  // media_peer write-once writes a 4x2 frame of 24 bytes, an 8-byte packet at 44100 Hz and
  // metrics(1). It then closes and exits before the reader opens the file.
  const program_result peer = run_program(test_env::program("media_peer"), {"write-once", channel});
  ASSERT_TRUE(peer.started);
  ASSERT_EQ(peer.exit_code, 0) << peer.err;
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_reader(channel.c_str()), 0);
  std::vector<unsigned char> out(64);
  std::uint32_t last = 0;
  const video_read r = read_video(&last, &out);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.width, 4u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.bytes, 24u);
  EXPECT_EQ(out[0], 255);
  // The last of the 24 pixel bytes the peer wrote.
  EXPECT_EQ(out[23], 90);
  std::uint32_t packet = 0, rate = 0, channels = 0, bytes = 0;
  std::uint64_t age = 0;
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_audio(&packet, out.data(), out.size(), &rate, &channels, &bytes,
                                                         &age),
            1);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(out[7], 8);
  producer_metrics got{};
  // 0 marks a stable record, which must equal metrics(1) field by field.
  ASSERT_EQ(tessarin_n64_runtime_remote_media_read_producer_metrics(&got), 0);
  const producer_metrics expected = media_pattern::metrics(1);
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

}  // namespace
