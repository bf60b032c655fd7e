// The controller-state record: the parse rules as a table, then the export
// against real files with an injected clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "n64_runtime/remote_input.h"
#include "tests/support/scratch_dir.h"

// Defined in c_caller.c. Calling it shows the export's header works from a C translation unit.
extern "C" int c_caller_controller_state(std::uint64_t *state);

namespace {

// The instant the injected clock reports; every record time below is set relative to it.
constexpr std::uint64_t now_ms = 1'750'000'000'000ULL;

// Builds the 28-byte record: magic S64C, version 1, three zero reserved bytes, and a four-byte
// word with 42 in its first byte. Then come the time and the state, eight bytes each, most
// significant byte first.
std::string record(std::uint64_t time_ms, std::uint64_t state) {
  std::string bytes = "S64C";
  bytes += '\x01';
  bytes.append(3, '\0');
  bytes += '\x2a';  // nonzero_word 42
  bytes.append(3, '\0');
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>((time_ms >> (8 * i)) & 0xFF);
  for (int i = 7; i >= 0; --i) bytes += static_cast<char>((state >> (8 * i)) & 0xFF);
  return bytes;
}

// Takes the record by value, so the shared fresh record stays intact while one byte of the copy is
// spoiled.
std::string with_byte(std::string bytes, std::size_t index, char value) {
  bytes[index] = value;
  return bytes;
}

int parse(const std::string &bytes, std::uint64_t now, std::uint64_t *state) {
  return tessarin_n64_runtime_remote_input_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                                                 now, state);
}

// The rows pin the rules. A record up to 750 ms old is accepted; one 751 ms old is not. Any time
// after now, or a time of 0, is refused. The state must fit in 18 bits: 0x3FFFF passes, 262144
// fails. The magic, version 1, zero reserved bytes and a nonzero word are required. The length
// must be exactly 28.
TEST(RemoteInputParse, Table) {
  const std::string fresh = record(now_ms, 5);
  ASSERT_EQ(fresh.size(), 28u);
  struct row {
    const char *what;
    std::string bytes;
    int result;
    std::uint64_t state;
  };
  const row rows[] = {
      {"fresh", fresh, 0, 5},
      {"750 ms old", record(now_ms - 750, 0x3FFFF), 0, 0x3FFFF},
      {"751 ms old", record(now_ms - 751, 5), -1, 0},
      {"1 ms in the future", record(now_ms + 1, 5), -1, 0},
      {"state bit 18", record(now_ms, 262144), -1, 0},
      {"state in the top byte", record(now_ms, 1ULL << 63), -1, 0},
      {"time 0", record(0, 5), -1, 0},
      {"magic", with_byte(fresh, 3, 'D'), -1, 0},
      {"version 2", with_byte(fresh, 4, 2), -1, 0},
      {"reserved byte 5", with_byte(fresh, 5, 1), -1, 0},
      {"reserved byte 7", with_byte(fresh, 7, 1), -1, 0},
      {"zero word", with_byte(fresh, 8, 0), -1, 0},
      {"word in its top byte only", with_byte(with_byte(fresh, 8, 0), 11, 1), 0, 5},
      {"short", fresh.substr(0, 27), -1, 0},
      {"long", fresh + '\0', -1, 0},
  };
  for (const row &r : rows) {
    // Seeded nonzero so that a rejection which left the caller's value alone would show; every
    // refused row expects 0.
    std::uint64_t state = 0xDEAD;
    EXPECT_EQ(parse(r.bytes, now_ms, &state), r.result) << r.what;
    EXPECT_EQ(state, r.state) << r.what;
  }
  std::uint64_t state = 7;
  // A null buffer fails and still clears the state.
  EXPECT_EQ(tessarin_n64_runtime_remote_input_parse(nullptr, 28, now_ms, &state), -1);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(parse(fresh, now_ms, nullptr), -1);
}

std::uint64_t fixed_clock() { return now_ms; }

// The clock and the configured path are process-wide, so TearDown puts both back to their defaults
// for the tests that follow.
class RemoteControllerState : public ::testing::Test {
 protected:
  void SetUp() override { tessarin_n64_runtime_remote_input_set_clock(fixed_clock); }
  void TearDown() override {
    tessarin_n64_runtime_remote_input_configure(nullptr);
    tessarin_n64_runtime_remote_input_set_clock(nullptr);
  }
  scratch_dir scratch;
};

// The export returns 1 whenever a path is configured, whether or not the record is valid, so only
// the state tells the cases apart. The file is read again on each call: the last row, rewritten
// after the invalid ones, gives 9.
TEST_F(RemoteControllerState, ReadsTheFileAfresh) {
  const std::string path = scratch.path("input.bin");
  tessarin_n64_runtime_remote_input_configure(path.c_str());
  struct row {
    const char *what;
    bool present;
    std::string bytes;
    std::uint64_t state;
  };
  const row rows[] = {
      {"fresh", true, record(now_ms - 10, 0x20005), 0x20005},
      {"missing", false, "", 0},
      {"stale", true, record(now_ms - 751, 3), 0},
      {"future", true, record(now_ms + 1, 3), 0},
      {"short", true, record(now_ms, 3).substr(0, 27), 0},
      {"long", true, record(now_ms, 3) + 'x', 0},
      {"empty", true, "", 0},
      {"bad version", true, with_byte(record(now_ms, 3), 4, 2), 0},
      {"bad state", true, record(now_ms, 262144), 0},
      {"rewritten fresh", true, record(now_ms, 9), 9},
  };
  for (const row &r : rows) {
    // Removed first, so a missing row really has no file and a present row never inherits the
    // previous row's bytes.
    std::filesystem::remove(path);
    if (r.present) scratch.write("input.bin", r.bytes);
    std::uint64_t state = 0xDEAD;
    EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(&state), 1) << r.what;
    EXPECT_EQ(state, r.state) << r.what;
  }
  // A null destination gives 0.
  EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(nullptr), 0);
}

TEST_F(RemoteControllerState, CallableFromC) {
  const std::string path = scratch.write("input.bin", record(now_ms - 1, 0x15));
  tessarin_n64_runtime_remote_input_configure(path.c_str());
  std::uint64_t state = 0;
  EXPECT_EQ(c_caller_controller_state(&state), 1);
  EXPECT_EQ(state, 0x15u);
}

// A directory at the configured path still counts as configured, but it gives the neutral state 0.
TEST_F(RemoteControllerState, AFolderAtThePathIsNeutral) {
  tessarin_n64_runtime_remote_input_configure(scratch.root().c_str());
  std::uint64_t state = 0xDEAD;
  EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(&state), 1);
  EXPECT_EQ(state, 0u);
}

TEST_F(RemoteControllerState, UnconfiguredMeansNoRemoteInput) {
  // A valid file exists but no path is configured: nothing is read.
  scratch.write("input.bin", record(now_ms, 5));
  // The cast gives the braced list a single element type.
  for (const char *path : {static_cast<const char *>(nullptr), ""}) {
    tessarin_n64_runtime_remote_input_configure(path);
    std::uint64_t state = 0xDEAD;
    EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(&state), 0);
    EXPECT_EQ(state, 0u);
  }
}

TEST_F(RemoteControllerState, SystemClockAcceptsAFreshRecord) {
  // The real UTC clock: a record stamped a moment ago is in force, one from
  // a minute ago is not.
  tessarin_n64_runtime_remote_input_set_clock(nullptr);
  // Milliseconds since the epoch, the scale the record's time is compared against once no clock is
  // injected.
  const auto system_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  const std::string path = scratch.write("input.bin", record(system_ms, 17));
  tessarin_n64_runtime_remote_input_configure(path.c_str());
  std::uint64_t state = 0;
  EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(&state), 1);
  EXPECT_EQ(state, 17u);
  // 60000 ms old is far past the 750 ms limit, so the same state now reads as 0.
  scratch.write("input.bin", record(system_ms - 60000, 17));
  EXPECT_EQ(tessarin_n64_runtime_remote_controller_state(&state), 1);
  EXPECT_EQ(state, 0u);
}

}  // namespace
