// A session record wired to a fake core, a fake video plugin and scripted
// clocks, for driving the frame and state callbacks in process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "m64p_types.h"
#include "n64_runtime/frame_callback.h"
#include "n64_runtime/session_state.h"
#include "tests/support/scratch_dir.h"

struct fake_command {
  m64p_command command;
  unsigned frame;  // last_frame of the record when the command came
  std::uint64_t ms;
};

// Everything the fakes answer and record; reset before every test.
struct fake_world {
  std::vector<fake_command> commands;
  // Outcomes of the next commands of each kind; success once a list is empty.
  std::deque<m64p_error> stop_results;
  std::deque<m64p_error> screenshot_results;

  std::uint64_t now_ms = 0;
  // now_us hands out the script in order, then keeps repeating its last value.
  std::deque<std::uint64_t> us_script;
  std::uint64_t now_us = 0;
  int pack_alignment = 4;

  // Video plugin: the size a query reports, the size a read-back reports
  // (0 = same as the query), and the calls seen.
  int width = 320;
  int height = 240;
  int readback_width = 0;
  int readback_height = 0;
  int size_queries = 0;
  int readbacks = 0;
};
extern fake_world g_world;

// Byte `channel` (0..2) of the fake plugin's pixel (x, y).
unsigned char picture_byte(int x, int y, int channel);

// The picture of the current size packed without row padding.
std::vector<unsigned char> packed_picture(int width, int height);

// Commands of one kind, in order.
std::vector<fake_command> commands_of(m64p_command command);

class FrameCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a real channel as writer in the scratch folder.
  void open_channel();
  // Sets both clocks and calls the frame callback.
  void frame(unsigned index, std::uint64_t ms, std::uint64_t us = 0);

  scratch_dir scratch;
  runtime_options options{};
  std::unique_ptr<frontend_state> state;
};
