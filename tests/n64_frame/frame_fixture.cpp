/*
 * Backs the frame-callback tests with a fake core, a fake video plugin and scripted clocks. Each
 * fake reads and writes the shared g_world. SetUp resets g_world, builds the session record,
 * installs the fakes and publishes the record through g_frontend as its last step. TearDown
 * unpublishes it first. frame() sets the clocks before calling frame_callback, so the commands
 * logged during that frame carry its time.
 */
#include "tests/n64_frame/frame_fixture.h"

#include <cstring>

#include "n64_runtime/options.h"
#include "n64_runtime/remote_media_ipc.h"

fake_world g_world;

namespace {

// An empty queue answers success, so a test only scripts the failures it wants; each call uses up
// one entry.
m64p_error next_result(std::deque<m64p_error> *results) {
  if (results->empty()) {
    return M64ERR_SUCCESS;
  }
  const m64p_error result = results->front();
  results->pop_front();
  return result;
}

m64p_error fake_do_command(m64p_command command, int, void *) {
  const frontend_state *session = g_frontend.load();
  // With no session published the command is logged at frame 0; any other kind of command answers
  // M64ERR_INPUT_INVALID.
  g_world.commands.push_back({command, session != nullptr ? session->last_frame : 0u, g_world.now_ms});
  switch (command) {
    case M64CMD_STOP:
      return next_result(&g_world.stop_results);
    case M64CMD_TAKE_NEXT_SCREENSHOT:
      return next_result(&g_world.screenshot_results);
    default:
      return M64ERR_INPUT_INVALID;
  }
}

// Writes the picture with rows padded to the pack alignment, as glReadPixels
// does, and the padding filled with a marker a wrong stride would show.
void fake_read_screen(void *dest, int *width, int *height, int) {
  // A null destination is a size query: nothing is written, and the read-back size overrides do
  // not apply.
  if (dest == nullptr) {
    ++g_world.size_queries;
    *width = g_world.width;
    *height = g_world.height;
    return;
  }
  ++g_world.readbacks;
  const int alignment = g_world.pack_alignment;
  // Rounds 3 * width up to a multiple of the alignment: width 321 at alignment 4 gives 963,
  // rounded up to 964.
  const int stride = (3 * g_world.width + alignment - 1) / alignment * alignment;
  auto *bytes = static_cast<unsigned char *>(dest);
  for (int y = 0; y < g_world.height; ++y) {
    unsigned char *row = bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    // The whole row gets the marker first and the pixels overwrite it, so only the padding keeps
    // it.
    std::memset(row, 0xEE, static_cast<std::size_t>(stride));
    for (int x = 0; x < g_world.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[3 * x + c] = picture_byte(x, y, c);
      }
    }
  }
  *width = g_world.readback_width != 0 ? g_world.readback_width : g_world.width;
  *height = g_world.readback_height != 0 ? g_world.readback_height : g_world.height;
}

std::uint64_t fake_now_ms() { return g_world.now_ms; }

std::uint64_t fake_now_us() {
  // Once the script runs out, the clock keeps returning the last value it handed out.
  if (!g_world.us_script.empty()) {
    g_world.now_us = g_world.us_script.front();
    g_world.us_script.pop_front();
  }
  return g_world.now_us;
}

int fake_pack_alignment() { return g_world.pack_alignment; }

}  // namespace

unsigned char picture_byte(int x, int y, int channel) {
  switch (channel) {
    case 0:
      return static_cast<unsigned char>(x * 7 + y);
    case 1:
      return static_cast<unsigned char>(y * 5 + (x >> 3));
    default:
      return static_cast<unsigned char>((x ^ y) + 0x40);
  }
}

std::vector<unsigned char> packed_picture(int width, int height) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Offset (y * width + x) * 3 + c has no row padding, unlike the stride that
        // fake_read_screen uses.
        bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3u +
              static_cast<std::size_t>(c)] = picture_byte(x, y, c);
      }
    }
  }
  return bytes;
}

std::vector<fake_command> commands_of(m64p_command command) {
  std::vector<fake_command> out;
  for (const fake_command &entry : g_world.commands) {
    if (entry.command == command) {
      out.push_back(entry);
    }
  }
  return out;
}

void FrameCallbackTest::SetUp() {
  // Resetting first keeps queued results and logged commands from carrying over between tests.
  g_world = fake_world{};
  runtime_options_defaults(&options);
  state = std::make_unique<frontend_state>();
  frontend_state_init(state.get(), &options);
  state->core.core_do_command = fake_do_command;
  state->plugins[plugin_slot_video].read_screen = fake_read_screen;
  const frame_callback_hooks hooks{fake_now_ms, fake_now_us, fake_pack_alignment};
  tessarin_n64_runtime_frame_callback_set_hooks(&hooks);
  g_stop_requested.store(0);
  g_frontend.store(state.get());
}

void FrameCallbackTest::TearDown() {
  // The record leaves g_frontend before any hooks or buffers are released.
  g_frontend.store(nullptr);
  g_stop_requested.store(0);
  tessarin_n64_runtime_frame_callback_set_hooks(nullptr);
  tessarin_n64_runtime_capture_buffers_free(state.get());
  tessarin_n64_runtime_remote_media_close();
}

void FrameCallbackTest::open_channel() {
  ASSERT_EQ(tessarin_n64_runtime_remote_media_open_writer(scratch.path("media.bin").c_str()), 0);
  state->remote_media_open = true;
}

void FrameCallbackTest::frame(unsigned index, std::uint64_t ms, std::uint64_t us) {
  g_world.now_ms = ms;
  // An argument of 0 leaves the microsecond clock unscripted, so 0 itself cannot be scripted here.
  if (us != 0) {
    g_world.us_script.push_back(us);
  }
  frame_callback(index);
}
