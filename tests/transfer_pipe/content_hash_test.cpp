/*
 * Checks the library's SHA-256 against fixed digests, against itself when fed in pieces, and, when
 * built with OpenSSL, against OpenSSL's SHA256 on random data. The parameterized suite runs each
 * of these bodies twice: once with the CPU-instruction path allowed and once forced onto the
 * portable path, so both paths must give the same answers. A separate test pins down the hex
 * formatter's output: 64 lowercase digits and a terminator, with nothing written past them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "n64_runtime/content_hash.h"

#ifdef TESSARIN_TEST_WITH_OPENSSL
#include <openssl/sha.h>
#endif

namespace {

// The formatter writes 64 digits plus a terminator, so the local buffer needs 65 chars.
std::string hex_of(const std::uint8_t digest[32]) {
  char text[65];
  tessarin_gb_runtime_content_sha256_hex(digest, text);
  return text;
}

// Hashes the string's bytes only, without its terminator, so the empty string hashes zero bytes.
std::string one_shot(const std::string &message) {
  std::uint8_t digest[32];
  tessarin_gb_runtime_content_sha256(reinterpret_cast<const std::uint8_t *>(message.data()), message.size(), digest);
  return hex_of(digest);
}

// Runs the body once with the CPU's SHA instructions (where the CPU has
// them) and once with the portable code.
class Sha256Paths : public ::testing::TestWithParam<bool> {
 protected:
  // allow_accelerated reports whether the fast path is in use after the request. A true parameter
  // on a CPU without SHA instructions therefore skips the test, and a false parameter must end up
  // on the portable path.
  void SetUp() override {
    const bool accelerated = tessarin_gb_runtime_content_sha256_allow_accelerated(GetParam());
    if (GetParam() && !accelerated) {
      GTEST_SKIP() << "this CPU has no SHA instructions";
    }
    ASSERT_FALSE(!GetParam() && accelerated);
  }
  // Puts the default back, so a test that forced the portable path does not leave later tests on
  // it.
  void TearDown() override { tessarin_gb_runtime_content_sha256_allow_accelerated(true); }
};

TEST_P(Sha256Paths, MatchesFips180Examples) {
  struct example {
    std::string message;
    const char *digest;
  };
  // Lengths 55, 56 and 64 sit at the padding boundary: 55 bytes plus the 0x80 byte plus the 8-byte
  // length is exactly 64 and fits one block, while 56 gives 65 and needs a second block. The
  // million-byte case pushes many blocks through the loop.
  const example examples[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits beside the padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const example &e : examples) {
    EXPECT_EQ(one_shot(e.message), e.digest) << e.message.size() << " bytes";
  }
}

TEST_P(Sha256Paths, UpdateInPiecesAgreesWithOneShot) {
  // The fixed seed makes the 5000 bytes the same on every run.
  std::mt19937 random(20261216);
  std::vector<std::uint8_t> data(5000);
  for (std::uint8_t &byte : data) {
    byte = static_cast<std::uint8_t>(random());
  }
  std::uint8_t expected[32];
  tessarin_gb_runtime_content_sha256(data.data(), data.size(), expected);
  // The piece sizes sit on both sides of the 64-byte block, so partial blocks must be held and
  // completed across calls. Most of them leave a short last update, e.g. 5000 = 78 * 64 + 8.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{55}, std::size_t{63}, std::size_t{64},
                            std::size_t{65}, std::size_t{127}, std::size_t{4096}}) {
    tessarin_gb_runtime_content_sha256_context context;
    tessarin_gb_runtime_content_sha256_init(&context);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      tessarin_gb_runtime_content_sha256_update(&context, data.data() + at, std::min(piece, data.size() - at));
    }
    // An empty update with a null pointer must be accepted and must change nothing.
    tessarin_gb_runtime_content_sha256_update(&context, nullptr, 0);
    std::uint8_t digest[32];
    tessarin_gb_runtime_content_sha256_finish(&context, digest);
    EXPECT_EQ(hex_of(digest), hex_of(expected)) << "pieces of " << piece;
    // Comparing with a value-initialized context checks that finish wipes all of the state.
    const tessarin_gb_runtime_content_sha256_context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0) << "finish leaves the context zeroed";
  }
}

#ifdef TESSARIN_TEST_WITH_OPENSSL
TEST_P(Sha256Paths, AgreesWithOpenSslOnRandomPieces) {
  std::mt19937 random(7001);
  for (int round = 0; round < 200; ++round) {
    // Rounds 0 to 129 cover every length from empty through two full blocks and one byte past
    // them; later rounds take random sizes below 140000.
    const std::size_t size = round < 130 ? static_cast<std::size_t>(round) : random() % 140000;
    std::vector<std::uint8_t> data(size);
    for (std::uint8_t &byte : data) {
      byte = static_cast<std::uint8_t>(random());
    }
    std::uint8_t expected[32];
    SHA256(data.data(), data.size(), expected);

    tessarin_gb_runtime_content_sha256_context context;
    tessarin_gb_runtime_content_sha256_init(&context);
    std::size_t at = 0;
    while (at < size) {
      // Pieces are drawn below 80 or below 9000 at random. A piece of 0 is possible and is passed
      // to update as an empty call.
      const std::size_t piece = std::min<std::size_t>(size - at, random() % (random() % 2 == 0 ? 80 : 9000));
      tessarin_gb_runtime_content_sha256_update(&context, data.data() + at, piece);
      at += piece;
    }
    std::uint8_t digest[32];
    tessarin_gb_runtime_content_sha256_finish(&context, digest);
    ASSERT_EQ(hex_of(digest), hex_of(expected)) << "round " << round << ", " << size << " bytes";
  }
}
#endif

// The empty prefix plus the name generator give the two instances readable suffixes instead of 0
// and 1.
INSTANTIATE_TEST_SUITE_P(, Sha256Paths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &param) {
                           return std::string(param.param ? "Accelerated" : "Portable");
                         });

TEST(Sha256Hex, SixtyFourLowerCaseDigitsAndTerminator) {
  std::uint8_t digest[32];
  // Bytes run 7, 15, 23 and so on, e.g. i=1 gives 0x0f, so leading zero digits must be kept. Bytes
  // 0 and 31 are then overwritten with 0xAB and 0xF0 to test letters at both ends.
  for (int i = 0; i < 32; ++i) {
    digest[i] = static_cast<std::uint8_t>(i * 8 + 7);
  }
  digest[0] = 0xAB;
  digest[31] = 0xF0;
  // Filling all 66 bytes with 'x' lets the last check show the formatter writes exactly 65 bytes
  // and leaves text[65] untouched.
  char text[66];
  std::memset(text, 'x', sizeof(text));
  tessarin_gb_runtime_content_sha256_hex(digest, text);
  EXPECT_STREQ(text, "ab0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7f0");
  EXPECT_EQ(text[65], 'x');
}

}  // namespace
