/*
 * Tests the two-item save transfer stream. An in-memory writer and reader check the sender's bytes
 * and the receiver's checks, and real pipes check the time limits and a child process. build
 * writes a stream by hand from item_spec and stream_spec, so the sender's output can be compared
 * byte for byte and single fields can be broken to see each one rejected. memory_reader and
 * memory_writer stand in for the read and write callbacks: they cut transfers into short or random
 * pieces and fail or overshoot on a chosen call. Every failed receive must leave the pair zeroed,
 * and the guards restore the stall and transfer limits after each test that lowers them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "n64_runtime/content_hash.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Uses only letters, digits, underscore and hyphen, the characters session_hash accepts below.
constexpr char session_id[] = "Session_42-abc";

// The same size and seed always give the same bytes, so a payload made twice from one seed is
// identical.
bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  bytes data(size);
  for (std::uint8_t &byte : data) {
    byte = static_cast<std::uint8_t>(random());
  }
  return data;
}

// Writes the most significant byte first, e.g. 48 becomes 00 00 00 30.
void put_be32(bytes &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

bytes sha256(const void *data, std::size_t size) {
  bytes digest(32);
  tessarin_gb_runtime_content_sha256(static_cast<const std::uint8_t *>(data), size, digest.data());
  return digest;
}

// A stream written by hand from the wire layout, so that malformed ones can
// be made and the sender's output checked against it.
struct item_spec {
  // 48 is the length of the item header that build writes: four 4-byte fields plus the 32-byte
  // digest.
  std::uint32_t header_length = 48;
  std::uint32_t index = 1;
  std::int32_t value = 0;
  bytes payload;
  // Kept as int64 so that 0xFFFFFFFF can be written without being mistaken for the -1 marker.
  std::int64_t size_field = -1;  // -1: the payload's size
  bool corrupt_hash = false;     // hash of the payload with its last byte changed
};

struct stream_spec {
  std::string magic = "TTPS";
  std::uint32_t version = 1;
  // Written as given, whatever the number of items that follow, so a count that disagrees can be
  // made.
  std::uint32_t count = 2;
  std::string session = session_id;
  std::vector<item_spec> items;
  std::size_t cut = 0;  // bytes dropped from the end
  bytes trailing;
};

stream_spec valid_spec() {
  stream_spec spec;
  // Payloads of 8240 and 32768 bytes, so the cut offsets in the tests land at known places.
  spec.items.push_back({48, 1, 7, random_bytes(8192 + 48, 1)});
  spec.items.push_back({48, 2, 0, random_bytes(32768, 2)});
  return spec;
}

bytes build(const stream_spec &spec) {
  bytes out(spec.magic.begin(), spec.magic.end());
  put_be32(out, spec.version);
  put_be32(out, spec.count);
  // The stream carries only the SHA-256 of the session id. The stream header is therefore 4 + 4 +
  // 4 + 32 = 44 bytes.
  const bytes session = sha256(spec.session.data(), spec.session.size());
  out.insert(out.end(), session.begin(), session.end());
  for (const item_spec &item : spec.items) {
    put_be32(out, item.header_length);
    put_be32(out, item.index);
    // A negative size_field means the real payload size. Values go through uint32, so a negative
    // value is written in two's complement, e.g. -1 as FF FF FF FF.
    put_be32(out, static_cast<std::uint32_t>(item.size_field >= 0 ? item.size_field : item.payload.size()));
    put_be32(out, static_cast<std::uint32_t>(item.value));
    bytes hashed = item.payload;
    // Only the hashed copy is flipped, so the wire payload no longer matches its digest. This
    // needs a non-empty payload.
    if (item.corrupt_hash) {
      hashed.back() ^= 0x01;
    }
    const bytes digest = sha256(hashed.data(), hashed.size());
    out.insert(out.end(), digest.begin(), digest.end());
    out.insert(out.end(), item.payload.begin(), item.payload.end());
  }
  out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
  // The cut is taken after trailing bytes are appended, so it removes those first and then the end
  // of the last payload.
  out.resize(out.size() - spec.cut);
  return out;
}

// Reads from memory in pieces of at most max_piece bytes (random sizes when
// a seed is given), or misbehaves as asked.
struct memory_reader {
  const bytes *data = nullptr;
  std::size_t position = 0;
  std::size_t max_piece = SIZE_MAX;
  std::mt19937 *random = nullptr;
  int calls = 0;
  int overshoot_at_call = -1;  // that call claims one byte more than asked
  int fail_at_call = -1;       // that call returns -1
};

// Returns 0 once all data has been handed out, which the receive sees as end of stream.
int read_memory(void *context, char *buffer, int size) {
  auto *reader = static_cast<memory_reader *>(context);
  const int call = reader->calls++;
  // A failing call is counted but moves no data.
  if (call == reader->fail_at_call) {
    return -1;
  }
  std::size_t piece = std::min<std::size_t>(static_cast<std::size_t>(size), reader->data->size() - reader->position);
  piece = std::min(piece, reader->max_piece);
  // Random pieces run from 1 up to piece and are never 0, so a random read cannot signal end of
  // stream early.
  if (reader->random != nullptr && piece > 1) {
    piece = 1 + (*reader->random)() % piece;
  }
  std::memcpy(buffer, reader->data->data() + reader->position, piece);
  reader->position += piece;
  // The bytes are still copied and the position advanced; only the returned count exceeds the
  // request.
  if (call == reader->overshoot_at_call) {
    return size + 1;
  }
  return static_cast<int>(piece);
}

struct memory_writer {
  bytes out;
  int calls = 0;
  std::size_t max_piece = SIZE_MAX;
  int fail_at_call = -1;
};

// A short write returns fewer bytes than asked, so the sender must call again for the rest.
int write_memory(void *context, const void *data, int size) {
  auto *writer = static_cast<memory_writer *>(context);
  if (writer->calls++ == writer->fail_at_call) {
    return -1;
  }
  const std::size_t piece = std::min<std::size_t>(static_cast<std::size_t>(size), writer->max_piece);
  const auto *p = static_cast<const std::uint8_t *>(data);
  writer->out.insert(writer->out.end(), p, p + piece);
  return static_cast<int>(piece);
}

bool pair_is_zero(const transfer_sav_pair &pair) {
  // Compares every byte with a value-initialized pair, so any pointer, size, lock flag or value
  // left behind fails the check.
  const transfer_sav_pair zero{};
  return std::memcmp(&pair, &zero, sizeof(pair)) == 0;
}

// A pair owning copies of the given payloads.
transfer_sav_pair make_pair(const bytes &first, const bytes &second, std::int32_t value1, std::int32_t value2) {
  transfer_sav_pair pair{};
  EXPECT_TRUE(tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[0], first.data(), first.size(), 0));
  EXPECT_TRUE(tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[1], second.data(), second.size(), 0));
  pair.sizes[0] = first.size();
  pair.sizes[1] = second.size();
  pair.values[0] = value1;
  // Sizes are set apart from the buffers, so tests can make the two disagree.
  pair.values[1] = value2;
  return pair;
}

bytes contents(const tessarin_gb_runtime_secure_buffer &buffer) {
  return bytes(buffer.data, buffer.data + buffer.size);
}

TEST(TransferSavStream, SenderWritesTheWireLayoutAndReceiverReadsItInAnyPieces) {
  stream_spec spec = valid_spec();
  // Item 1 at the largest payload with value INT32_MAX tests both upper bounds; item 2 at one byte
  // tests the smallest payload.
  spec.items[0].payload = random_bytes(transfer_sav_max_payload, 3);
  spec.items[0].value = INT32_MAX;
  spec.items[1].payload = bytes{0x5A};
  transfer_sav_pair sent = make_pair(spec.items[0].payload, spec.items[1].payload, INT32_MAX, 0);
  memory_writer writer;
  writer.max_piece = 1000;  // short writes are continued
  ASSERT_EQ(transfer_sav_send(write_memory, &writer, session_id, &sent), 0);
  // Clearing must wipe and release both buffers and leave the pair all zero.
  transfer_sav_pair_clear(&sent);
  EXPECT_TRUE(pair_is_zero(sent));
  const bytes stream = build(spec);
  ASSERT_EQ(writer.out, stream);

  std::mt19937 random(99);
  for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, SIZE_MAX, std::size_t{0}}) {
    memory_reader reader{&stream};
    // A piece of 0 stands for random piece sizes from the seeded generator rather than a real
    // size.
    reader.max_piece = piece == 0 ? SIZE_MAX : piece;
    reader.random = piece == 0 ? &random : nullptr;
    transfer_sav_pair pair{};
    ASSERT_EQ(transfer_sav_receive(read_memory, &reader, session_id, &pair), 0) << "pieces of " << piece;
    EXPECT_EQ(pair.sizes[0], transfer_sav_max_payload);
    EXPECT_EQ(pair.sizes[1], 1u);
    EXPECT_EQ(pair.values[0], INT32_MAX);
    EXPECT_EQ(pair.values[1], 0);
    EXPECT_EQ(contents(pair.buffers[0]), spec.items[0].payload);
    EXPECT_EQ(contents(pair.buffers[1]), spec.items[1].payload);
    transfer_sav_pair_clear(&pair);
    EXPECT_TRUE(pair_is_zero(pair));
  }
}

TEST(TransferSavStream, RejectsEveryMalformedStream) {
  struct row {
    const char *name;
    std::function<void(stream_spec &)> change;
  };
  // Each row breaks one thing in the valid stream. Cuts count from the end: item 2 is 48 + 32768
  // bytes and item 1 is 48 + 8240. "Cut inside item header 2" removes payload 2 and 20 of its 48
  // header bytes, and the last cut reaches 10 bytes into the 44-byte stream header.
  const row rows[] = {
      {"wrong magic", [](stream_spec &s) { s.magic = "TTPX"; }},
      {"version 2", [](stream_spec &s) { s.version = 2; }},
      {"item count 1", [](stream_spec &s) { s.count = 1; }},
      {"item count 3", [](stream_spec &s) { s.count = 3; }},
      {"other session", [](stream_spec &s) { s.session = "Session_43-abc"; }},
      {"item 2 first", [](stream_spec &s) { std::swap(s.items[0], s.items[1]); }},
      {"index 1 twice", [](stream_spec &s) { s.items[1].index = 1; }},
      {"item header length 47", [](stream_spec &s) { s.items[0].header_length = 47; }},
      {"item header length 49", [](stream_spec &s) { s.items[1].header_length = 49; }},
      {"empty payload", [](stream_spec &s) { s.items[0].payload.clear(); }},
      {"payload of 131121 bytes", [](stream_spec &s) { s.items[1].payload = random_bytes(131121, 4); }},
      {"size field above the payload", [](stream_spec &s) { s.items[1].size_field = 32769; }},
      {"size field 0xFFFFFFFF", [](stream_spec &s) { s.items[0].size_field = 0xFFFFFFFF; }},
      {"negative value", [](stream_spec &s) { s.items[1].value = -1; }},
      {"most negative value", [](stream_spec &s) { s.items[0].value = INT32_MIN; }},
      {"one trailing byte", [](stream_spec &s) { s.trailing = {0}; }},
      {"a third item", [](stream_spec &s) { s.items.push_back({48, 3, 0, bytes{1, 2, 3}}); }},
      {"cut inside payload 2", [](stream_spec &s) { s.cut = 1; }},
      {"cut inside item header 2", [](stream_spec &s) { s.cut = 32768 + 20; }},
      {"only item 1", [](stream_spec &s) { s.items.pop_back(); }},
      {"cut inside the stream header", [](stream_spec &s) { s.cut = 32768 + 48 + 8192 + 48 + 48 + 10; }},
      {"last payload byte not the hashed one", [](stream_spec &s) { s.items[1].corrupt_hash = true; }},
  };
  for (const row &r : rows) {
    stream_spec spec = valid_spec();
    r.change(spec);
    const bytes stream = build(spec);
    memory_reader reader{&stream};
    transfer_sav_pair pair{};
    pair.sizes[0] = 99;  // the receive starts from an empty pair
    EXPECT_EQ(transfer_sav_receive(read_memory, &reader, session_id, &pair), -1) << r.name;
    EXPECT_TRUE(pair_is_zero(pair)) << r.name << ": the failed receive left data in the pair";
  }

  // The unchanged stream and both largest payloads are accepted.
  stream_spec largest = valid_spec();
  // Two payloads of transfer_sav_max_payload bytes are accepted, so the limit is inclusive; the
  // 131121-byte row above is one past it.
  largest.items[0].payload = random_bytes(transfer_sav_max_payload, 5);
  largest.items[1].payload = random_bytes(transfer_sav_max_payload, 6);
  for (const stream_spec &spec : {valid_spec(), largest}) {
    const bytes stream = build(spec);
    memory_reader reader{&stream};
    transfer_sav_pair pair{};
    EXPECT_EQ(transfer_sav_receive(read_memory, &reader, session_id, &pair), 0);
    EXPECT_EQ(contents(pair.buffers[1]), spec.items[1].payload);
    transfer_sav_pair_clear(&pair);
  }
}

TEST(TransferSavStream, ReadFunctionFaultsFailTheReceive) {
  const bytes stream = build(valid_spec());
  struct row {
    const char *name;
    int overshoot_at_call;
    int fail_at_call;
  };
  // Going by the row names, with whole reads call 0 reads the stream header, calls 2 and 4 read
  // the payloads, and call 5 is the end-of-stream check.
  const row rows[] = {
      {"more than asked in the stream header", 0, -1},
      {"more than asked in a payload", 2, -1},
      {"error in a payload", -1, 4},
      {"error at the end-of-stream check", -1, 5},
  };
  for (const row &r : rows) {
    memory_reader reader{&stream};
    reader.overshoot_at_call = r.overshoot_at_call;
    reader.fail_at_call = r.fail_at_call;
    transfer_sav_pair pair{};
    EXPECT_EQ(transfer_sav_receive(read_memory, &reader, session_id, &pair), -1) << r.name;
    EXPECT_TRUE(pair_is_zero(pair)) << r.name;
  }
  // A null read function is refused outright.
  EXPECT_EQ(transfer_sav_receive(nullptr, nullptr, session_id, nullptr), -1);
}

TEST(TransferSavStream, SessionIdsAreCheckedBeforeAnyByteMoves) {
  // 160 characters is the longest id accepted; the 161-character one below is refused.
  const std::string longest(160, 'x');
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::uint8_t hash[32];
  ASSERT_EQ(session_hash(longest.c_str(), hash), 0);
  // The session hash is plain SHA-256 over the id's characters, without the terminator.
  EXPECT_EQ(bytes(hash, hash + 32), sha256(longest.data(), longest.size()));
  EXPECT_EQ(session_hash(alphabet.c_str(), hash), 0);

  const std::string too_long(161, 'x');
  const bytes stream = build(valid_spec());
  transfer_sav_pair valid = make_pair(random_bytes(10, 1), random_bytes(10, 2), 0, 0);
  // The refused ids are: too long, empty, a dot, a space, a tab, non-ASCII UTF-8, a trailing
  // newline, and null.
  for (const char *id : {too_long.c_str(), "", "a.b", "a b", "tab\tid", "caf\xc3\xa9", "id\n",
                         static_cast<const char *>(nullptr)}) {
    const std::string shown = id != nullptr ? id : "(null)";
    EXPECT_EQ(session_hash(id, hash), -1) << shown;
    memory_reader reader{&stream};
    transfer_sav_pair pair{};
    EXPECT_EQ(transfer_sav_receive(read_memory, &reader, id, &pair), -1) << shown;
    // No read or write call may happen, so a bad id is refused before any stream traffic.
    EXPECT_EQ(reader.calls, 0) << shown;
    memory_writer writer;
    EXPECT_EQ(transfer_sav_send(write_memory, &writer, id, &valid), -1) << shown;
    EXPECT_EQ(writer.calls, 0) << shown;
  }
  transfer_sav_pair_clear(&valid);
}

TEST(TransferSavStream, SendRefusesABadPairAndStopsOnAFailedWrite) {
  struct row {
    const char *name;
    std::function<void(transfer_sav_pair &)> change;
  };
  // Each row breaks one field of the pair. The send must check the whole pair before its first
  // write, since writer.calls stays 0.
  const row rows[] = {
      {"no data in item 2",
       [](transfer_sav_pair &p) { tessarin_gb_runtime_secure_buffer_release(&p.buffers[1]); }},
      {"size 0", [](transfer_sav_pair &p) { p.sizes[0] = 0; }},
      {"size above the largest payload", [](transfer_sav_pair &p) { p.sizes[1] = transfer_sav_max_payload + 1; }},
      {"size above the buffer", [](transfer_sav_pair &p) { p.sizes[0] = p.buffers[0].size + 1; }},
      {"negative value", [](transfer_sav_pair &p) { p.values[1] = -5; }},
  };
  for (const row &r : rows) {
    transfer_sav_pair pair = make_pair(random_bytes(100, 1), random_bytes(200, 2), 1, 2);
    r.change(pair);
    memory_writer writer;
    EXPECT_EQ(transfer_sav_send(write_memory, &writer, session_id, &pair), -1) << r.name;
    EXPECT_EQ(writer.calls, 0) << r.name;
    transfer_sav_pair_clear(&pair);
  }
  EXPECT_EQ(transfer_sav_send(write_memory, nullptr, session_id, nullptr), -1);

  transfer_sav_pair pair = make_pair(random_bytes(100, 1), random_bytes(200, 2), 1, 2);
  memory_writer writer;
  writer.fail_at_call = 2;  // the first payload
  EXPECT_EQ(transfer_sav_send(write_memory, &writer, session_id, &pair), -1);
  // Three calls show the send stopped at the failed write without retrying it or writing further.
  EXPECT_EQ(writer.calls, 3);
  transfer_sav_pair_clear(&pair);
}

// --- The real pipe ---

struct pipe_ends {
  // -1 marks an end that is already closed. Closing -1 is ignored, so the destructor can close
  // both ends without checking.
  int read = -1;
  int write = -1;
  ~pipe_ends() {
    transfer_sav_close(read);
    transfer_sav_close(write);
  }
};

void open_pipe(pipe_ends &ends) {
  int descriptors[2] = {-1, -1};
  ASSERT_EQ(transfer_sav_pipe(descriptors), 0);
  ends.read = descriptors[0];
  ends.write = descriptors[1];
}

struct stall_limit_guard {
  explicit stall_limit_guard(std::uint32_t milliseconds) { transfer_sav_set_stall_limit_ms(milliseconds); }
  ~stall_limit_guard() { transfer_sav_set_stall_limit_ms(transfer_sav_default_stall_limit_ms); }
};

TEST(TransferSavPipe, ReadRefusesADescriptorThatIsNotAPipe) {
  scratch_dir dir;
  const std::string path = dir.write("save.sav", "not a pipe");
  std::FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[4];
  // A regular file must be refused even though its descriptor is readable.
  int regular = fileno(file);
  EXPECT_EQ(transfer_sav_pipe_read(&regular, buffer, 4), -1);
  std::fclose(file);
  // 1000 is taken as a descriptor number not open in this process.
  int closed = 1000;
  EXPECT_EQ(transfer_sav_pipe_read(&closed, buffer, 4), -1);
  int negative = -1;
  EXPECT_EQ(transfer_sav_pipe_read(&negative, buffer, 4), -1);
  EXPECT_EQ(transfer_sav_pipe_read(nullptr, buffer, 4), -1);
  transfer_sav_close(-1);  // ignored

  pipe_ends ends;
  open_pipe(ends);
  ASSERT_EQ(transfer_sav_pipe_write(&ends.write, "ab", 2), 2);
  // Asking for 4 returns the 2 bytes waiting instead of blocking for more.
  EXPECT_EQ(transfer_sav_pipe_read(&ends.read, buffer, 4), 2);
  transfer_sav_close(ends.write);
  // Marking it closed stops the destructor from closing the same descriptor twice.
  ends.write = -1;
  EXPECT_EQ(transfer_sav_pipe_read(&ends.read, buffer, 4), 0) << "end of stream once the write end is closed";
}

TEST(TransferSavPipe, ASenderThatStallsFailsTheReceiveAfterTheLimit) {
  const bytes stream = build(valid_spec());
  struct row {
    const char *name;
    std::size_t written;  // bytes the sender writes before it stops, its end still open
  };
  // 44 + 20 is the 44-byte stream header plus 20 bytes into the first item header.
  const row rows[] = {
      {"nothing written", 0},
      {"stops inside item header 1", 44 + 20},
      {"whole stream but never closes", stream.size()},
  };
  const stall_limit_guard limit(300);
  for (const row &r : rows) {
    pipe_ends ends;
    open_pipe(ends);
    // The sender writes from a thread of its own: a pipe may hold less than
    // the stream (4 KiB on Windows), so its writes wait for the receive.
    std::size_t written = 0;
    std::thread sender([&ends, &stream, &written, &r] {
      while (written < r.written) {
        const int moved =
            transfer_sav_pipe_write(&ends.write, stream.data() + written, static_cast<int>(r.written - written));
        if (moved <= 0) {
          return;
        }
        written += static_cast<std::size_t>(moved);
      }
    });
    transfer_sav_pair pair{};
    const auto start = std::chrono::steady_clock::now();
    // The write end stays open in every row, so no end of stream comes. Only the stall limit can
    // end the receive, even after the whole stream has arrived.
    EXPECT_EQ(transfer_sav_receive_pipe(ends.read, session_id, &pair), -1) << r.name;
    const auto waited = std::chrono::steady_clock::now() - start;
    // Closing the read end ends a write still waiting, should the receive
    // have given up early.
    transfer_sav_close(ends.read);
    ends.read = -1;
    sender.join();
    // The receive must keep reading until the sender stops, rather than failing while data is
    // still flowing.
    EXPECT_EQ(written, r.written) << r.name << ": the receive stopped reading before the sender stalled";
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << r.name << ": failed before the limit";
    EXPECT_TRUE(pair_is_zero(pair)) << r.name;
  }
}

struct transfer_limit_guard {
  explicit transfer_limit_guard(std::uint32_t milliseconds) { transfer_sav_set_transfer_limit_ms(milliseconds); }
  ~transfer_limit_guard() { transfer_sav_set_transfer_limit_ms(transfer_sav_default_transfer_limit_ms); }
};

TEST(TransferSavPipe, TheWholeStreamMustArriveWithinTheTransferLimit) {
  // The largest stream: two 128 KiB saves with their clocks.
  stream_spec spec;
  spec.items.push_back({48, 1, 0, random_bytes(transfer_sav_max_payload, 5)});
  spec.items.push_back({48, 2, 0, random_bytes(transfer_sav_max_payload, 6)});
  const bytes stream = build(spec);
  // 44 + 2 * (48 + 131120) = 262380, with transfer_sav_max_payload at 131120 as the child test
  // below also shows.
  ASSERT_EQ(stream.size(), 262380u);
  struct row {
    const char *name;
    std::size_t piece;       // bytes per write
    int pause_ms;            // between writes, always inside the stall limit
    int give_up_ms;          // the sender stops (its end still open) after this long
    bool received;
  };
  // A stall limit of 400 ms and a transfer limit of 1.5 s. A drip of one
  // byte every 100 ms never stalls a read, and only the transfer limit ends
  // it; without that limit the receive would wait until the sender gave up
  // (6 s) and then one stall limit more.
  const row rows[] = {
      {"drip of one byte every 100 ms", 1, 100, 6000, false},
      {"largest stream in 16 KiB pieces 40 ms apart", 16384, 40, 60000, true},
  };
  // In the 16 KiB row, 262380 = 16 * 16384 + 236, so the stream takes 17 writes; with 40 ms pauses
  // that is about 680 ms, inside the 1.5 s limit, and each pause stays well under the stall limit.
  const stall_limit_guard stall(400);
  const transfer_limit_guard limit(1500);
  for (const row &r : rows) {
    pipe_ends ends;
    open_pipe(ends);
    std::atomic<bool> stop{false};
    std::size_t written = 0;
    std::thread sender([&] {
      const auto start = std::chrono::steady_clock::now();
      while (written < stream.size() && !stop.load() &&
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(r.give_up_ms)) {
        const std::size_t piece = std::min(r.piece, stream.size() - written);
        const int moved = transfer_sav_pipe_write(&ends.write, stream.data() + written, static_cast<int>(piece));
        if (moved <= 0) {
          return;
        }
        written += static_cast<std::size_t>(moved);
        std::this_thread::sleep_for(std::chrono::milliseconds(r.pause_ms));
      }
      // Only a sender that wrote everything closes its end and so gives the receive its end of
      // stream; a sender that gave up leaves its end open.
      if (written == stream.size()) {
        transfer_sav_close(ends.write);
        ends.write = -1;
      }
    });
    transfer_sav_pair pair{};
    const auto start = std::chrono::steady_clock::now();
    const int result = transfer_sav_receive_pipe(ends.read, session_id, &pair);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Setting stop and closing the read end finish the drip: the loop sees stop, or its next write
    // fails and it returns.
    stop.store(true);
    transfer_sav_close(ends.read);
    ends.read = -1;
    sender.join();
    if (r.received) {
      ASSERT_EQ(result, 0) << r.name;
      EXPECT_EQ(pair.sizes[0], transfer_sav_max_payload) << r.name;
      EXPECT_EQ(std::memcmp(pair.buffers[1].data, spec.items[1].payload.data(), transfer_sav_max_payload), 0);
      transfer_sav_pair_clear(&pair);
      continue;
    }
    EXPECT_EQ(result, -1) << r.name;
    EXPECT_TRUE(pair_is_zero(pair)) << r.name;
    // The limit is kept on a millisecond clock: it may end up to 1 ms before 1.5 s of this finer one.
    EXPECT_GE(waited, std::chrono::milliseconds(1499)) << r.name << ": failed before the transfer limit";
    // The drip sender keeps writing for 6 s, so a failure well before that shows the transfer
    // limit ended the receive.
    EXPECT_LT(waited, std::chrono::milliseconds(4500)) << r.name << ": the transfer limit did not end the receive";
    EXPECT_LT(written, stream.size()) << r.name;
  }
}

// The runtime side runs in a child that inherits the read end only.
struct child_run {
  // Stays -2 when the child could not be started and no send was made.
  int send_result = -2;
  platform::process_exit exit;
  std::string out;
};

child_run send_to_child(const transfer_sav_pair &pair, const char *child_session) {
  child_run run;
  scratch_dir dir;
  pipe_ends ends;
  open_pipe(ends);
  const std::string program = test_env::program("transfer_sav_receiver_helper");
  const std::string read_end = std::to_string(ends.read);
  const std::string write_end = std::to_string(ends.write);
  const std::string out_path = dir.path("out.txt");
  // The child gets both descriptor numbers and the session id it should expect.
  const char *argv[] = {program.c_str(), read_end.c_str(), write_end.c_str(), child_session, nullptr};
  platform::process_redirect redirect;
  redirect.stdout_path = out_path.c_str();
  platform::process_handle child;
  if (!platform::process_spawn(program.c_str(), argv, &redirect, nullptr, &child)) {
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  // Closing the parent's read end leaves the child as the only reader. Once the child exits, a
  // write finds no reader and fails instead of waiting.
  transfer_sav_close(ends.read);
  ends.read = -1;
  run.send_result = transfer_sav_send(transfer_sav_pipe_writer, &ends.write, session_id, &pair);
  // Closing the write end after the send gives the child its end of stream.
  transfer_sav_close(ends.write);
  ends.write = -1;
  EXPECT_TRUE(platform::process_wait(&child, &run.exit));
  run.out = read_child_output(out_path);
  return run;
}

std::string sha256_hex(const bytes &data) {
  const bytes digest = sha256(data.data(), data.size());
  char text[65];
  tessarin_gb_runtime_content_sha256_hex(digest.data(), text);
  return text;
}

TEST(TransferSavPipe, ChildReceivesTheStreamOverTheInheritedReadEnd) {
  const bytes first = random_bytes(transfer_sav_max_payload, 11);
  const bytes second = random_bytes(8192, 12);
  transfer_sav_pair pair = make_pair(first, second, 3, 123456);
  const child_run run = send_to_child(pair, session_id);
  transfer_sav_pair_clear(&pair);
  EXPECT_EQ(run.send_result, 0);
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 0) << run.out;
  // The child prints one line per item with size, value and payload hash, so matching hashes show
  // both payloads arrived intact.
  EXPECT_EQ(run.out, "item 1 size 131120 value 3 sha256 " + sha256_hex(first) + "\nitem 2 size 8192 value 123456 sha256 " +
                         sha256_hex(second) + "\n");
}

TEST(TransferSavPipe, ARejectingChildFailsTheSendWithoutEndingTheSender) {
  // More than a pipe holds, so the sender is still writing when the child
  // rejects the header and goes away.
  transfer_sav_pair pair = make_pair(random_bytes(transfer_sav_max_payload, 13),
                                     random_bytes(transfer_sav_max_payload, 14), 0, 0);
  // The child expects a different session, so the session hash in the stream header does not match
  // and the child exits with code 2.
  const child_run run = send_to_child(pair, "another-session");
  transfer_sav_pair_clear(&pair);
  // The send returns -1 and the test process goes on to the checks below, so the child's departure
  // fails only the send.
  EXPECT_EQ(run.send_result, -1);
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 2) << run.out;
}

}  // namespace
