/*
 * Helpers for tests of the viewer: polling a file for text, closing a window through a Python
 * script, and reading video frames from the remote media channel. Reading follows a fixed order:
 * open_channel retries until the channel opens, read_turned pulls each new frame and flips its
 * rows, and the channel is closed at the end. newest_frame and frames_around each open and close
 * the channel themselves. differing_pixels and colours_in then compare or count pixels in those
 * frames.
 */
#include "tests/remote_play/viewer_support.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <set>
#include <thread>

#include "n64_runtime/remote_media_ipc.h"
#include "platform/clock.h"
#include "tests/support/test_env.h"

namespace viewer_test {

std::string read(const std::string &path) { return read_text_file(path); }

bool wait_for_text(const std::string &path, const std::string &text, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  // A missing file reads as "", so the wait goes on until it appears; the file is checked once
  // more after each 50 ms sleep, and the check runs before the deadline test.
  while (read(path).find(text) == std::string::npos) {
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(50);
  }
  return true;
}

std::string close_window(x_display::window_program &program) {
  const program_result run = run_program_bounded(
      "/usr/bin/python3",
      {test_env::source_dir() + "/tests/remote_play/close_window.py", program.display(), program.window()}, {},
      30000);
  // Success means a normal exit with code 0; a crash, a signal or a timeout after 30 s all give
  // the run's description.
  return run.exited && run.exit_code == 0 ? "" : describe_run(run);
}

namespace {

bool open_channel(const std::string &channel, unsigned limit_ms) {
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  // Retried every 20 ms because the channel may not exist yet while the viewer is still starting.
  while (tessarin_n64_runtime_remote_media_open_reader(channel.c_str()) != 0) {
    if (platform::ticks_ms() >= end) return false;
    platform::sleep_ms(20);
  }
  return true;
}

// A new frame of the open channel, turned; false when none is new.
bool read_turned(std::uint32_t *last, std::vector<unsigned char> *pixels, test_image::image *out) {
  std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
  std::uint64_t age = 0;
  // `last` carries the number of the frame seen before, so a result of 1 means a frame newer than
  // that one; `pixels` must already be sized, because only its current size is offered.
  if (tessarin_n64_runtime_remote_media_read_video(last, pixels->data(), pixels->size(), &width, &height, &format,
                                                   &bytes, &age) != 1) {
    return false;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.resize(bytes);
  // Three bytes per pixel; output row y comes from source row height-1-y, so with height 4 row 0
  // takes source row 3.
  const std::size_t row = static_cast<std::size_t>(width) * 3u;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::copy_n(pixels->begin() + static_cast<std::ptrdiff_t>((height - 1u - y) * row), row,
                out->pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
  }
  return true;
}

}  // namespace

bool newest_frame(const std::string &channel, unsigned limit_ms, test_image::image *out) {
  // The deadline is set before opening, so the time spent opening counts against the limit; if
  // opening uses it all, no frame is read.
  const std::uint64_t end = platform::ticks_ms() + limit_ms;
  if (!open_channel(channel, limit_ms)) return false;
  std::vector<unsigned char> pixels(remote_media_video_capacity);
  std::uint32_t last = 0;
  bool got = false;
  while (!got && platform::ticks_ms() < end) {
    got = read_turned(&last, &pixels, out);
    if (!got) platform::sleep_ms(5);
  }
  // Closed whether or not a frame came, but only once the open succeeded.
  tessarin_n64_runtime_remote_media_close();
  return got;
}

std::vector<test_image::image> frames_around(const std::string &channel, const std::function<void()> &action) {
  std::vector<test_image::image> frames;
  if (!open_channel(channel, wait_limit_ms)) return frames;
  std::atomic<bool> stop{false};
  // Only this thread appends to `frames` until join; the main thread reads it only after joining,
  // so no lock is needed.
  std::thread reader([&] {
    std::vector<unsigned char> pixels(remote_media_video_capacity);
    std::uint32_t last = 0;
    while (!stop.load()) {
      test_image::image frame;
      if (read_turned(&last, &pixels, &frame)) {
        frames.push_back(std::move(frame));
      } else {
        platform::sleep_ms(1);
      }
    }
  });
  // 300 ms of frames before the action and 100 ms after it, to catch the change on both sides.
  platform::sleep_ms(300);
  action();
  platform::sleep_ms(100);
  stop.store(true);
  reader.join();
  tessarin_n64_runtime_remote_media_close();
  return frames;
}

long differing_pixels(const test_image::image &screen, int ox, int oy, const test_image::image &frame,
                      int tolerance) {
  long count = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // `frame` is laid over `screen` with its corner at (ox, oy), so the screen must cover the
      // frame's whole box.
      const test_image::rgb a = screen.at(ox + x, oy + y);
      const test_image::rgb b = frame.at(x, y);
      if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance || std::abs(a.b - b.b) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

int colours_in(const test_image::image &picture, int x, int y, int w, int h, int limit) {
  std::set<std::uint32_t> colours;
  for (int j = y; j < y + h; ++j) {
    // The row loop stops once `limit` colours are found, so the result is at most `limit`: with
    // limit 3 on a box of 5 colours it returns 3.
    for (int i = x; i < x + w && static_cast<int>(colours.size()) < limit; ++i) {
      const test_image::rgb c = picture.at(i, j);
      // Each colour is packed as 0xRRGGBB so the set keeps one entry per distinct colour.
      colours.insert(static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b);
    }
  }
  return static_cast<int>(colours.size());
}

}  // namespace viewer_test
