/*
 * Exercises the runtime's path and file helpers, display-scale handling and ranged number parsing
 * against real files and processes. Each file test works inside its own scratch folder, so the
 * helpers act on actual directories, Unicode names and file contents rather than mocks.
 * Display-scale values pass through three stages that are checked separately and together: text is
 * parsed into a number, a number is formatted back into text, and scale 0 is resolved to a
 * concrete factor from window and base sizes. The environment variant runs a separate probe
 * program so each value can be set in a child process's own environment.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gb_runtime/display_scale.h"
#include "gb_runtime/file_util.h"
#include "gb_runtime/parse_util.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A '/' is inserted only when the directory is non-empty and does not already end in '/'; a
// trailing backslash does not count, and an empty name still gets the separator.
TEST(JoinPath, SeparatorsAndSizes) {
  struct row {
    const char *directory;
    const char *name;
    const char *joined;
  };
  const row rows[] = {
      {"roms/", "x.gb", "roms/x.gb"}, {"roms", "x.gb", "roms/x.gb"}, {"", "x.gb", "x.gb"},
      {"a\\b", "x", "a\\b/x"},         {"/", "x", "/x"},              {"roms", "", "roms/"},
  };
  for (const row &r : rows) {
    // The exact size including the terminator must succeed, and one byte less must fail; filling
    // the buffer with 'q' first shows the failed call writes nothing.
    const std::size_t needed = std::strlen(r.joined) + 1;
    char output[32];
    ASSERT_TRUE(tessarin_gb_runtime_join_path(output, needed, r.directory, r.name)) << r.directory << " " << r.name;
    EXPECT_STREQ(output, r.joined);
    std::memset(output, 'q', sizeof(output));
    EXPECT_FALSE(tessarin_gb_runtime_join_path(output, needed - 1, r.directory, r.name));
    EXPECT_EQ(output[0], 'q') << "a failed join leaves the output untouched";
  }
}

// The split is at the last '/'. With no '/' the directory is ".", a leading "/x" gives an empty
// directory, a trailing '/' gives an empty name, and a backslash is not a separator.
TEST(SplitPath, LastSeparatorAndTruncation) {
  struct row {
    const char *path;
    const char *directory;
    const char *name;
  };
  const row rows[] = {
      {"a/b/c.gb", "a/b", "c.gb"}, {"x.gb", ".", "x.gb"}, {"a/b/", "a/b", ""},
      {"/x", "", "x"},             {"", ".", ""},          {"a\\b", ".", "a\\b"},
  };
  for (const row &r : rows) {
    char directory[16];
    char name[16];
    tessarin_gb_runtime_split_path(r.path, directory, sizeof(directory), name, sizeof(name));
    EXPECT_STREQ(directory, r.directory) << r.path;
    EXPECT_STREQ(name, r.name) << r.path;
  }
  // A 1-byte directory buffer receives "", and a 4-byte name buffer keeps "x.g".
  char directory[1] = {'q'};
  char name[4];
  tessarin_gb_runtime_split_path("x.gb", directory, sizeof(directory), name, sizeof(name));
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "x.g");
  char only_name[8];
  // A null directory buffer with size 0 is accepted when only the name is wanted.
  tessarin_gb_runtime_split_path("dir/file", nullptr, 0, only_name, sizeof(only_name));
  EXPECT_STREQ(only_name, "file");
}

// Every folder above the last part is created but the file itself is not; repeating the call, or
// passing a name with no folder part, returns 0.
TEST(Directories, EnsureParentsCreatesFoldersNotTheFile) {
  scratch_dir dir;
  const std::string path = dir.path("a/b/c.txt");
  ASSERT_EQ(tessarin_gb_runtime_ensure_parent_directories(path.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir.path("a/b")));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(tessarin_gb_runtime_ensure_parent_directories(path.c_str()), 0);
  EXPECT_EQ(tessarin_gb_runtime_ensure_parent_directories("plain.txt"), 0);

  // A file where a folder must go is a failure, not success.
  dir.write("blocker", "x");
  EXPECT_EQ(tessarin_gb_runtime_ensure_parent_directories(dir.path("blocker/x.txt").c_str()), -1);
  // ensure_directory succeeds on an existing folder or an empty path, fails when a file is in the
  // way, and does not create missing parents ("none/deeper" fails).
  EXPECT_EQ(tessarin_gb_runtime_ensure_directory(dir.path("blocker").c_str()), -1);
  EXPECT_EQ(tessarin_gb_runtime_ensure_directory(dir.path("a").c_str()), 0);
  EXPECT_EQ(tessarin_gb_runtime_ensure_directory(""), 0);
  EXPECT_EQ(tessarin_gb_runtime_ensure_directory(dir.path("none/deeper").c_str()), -1);

  // A 1024-character path fails with errno set to ENAMETOOLONG.
  const std::string too_long(1024, 'a');
  errno = 0;
  EXPECT_EQ(tessarin_gb_runtime_ensure_parent_directories(too_long.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(Files, ExistsSameCopyReplaceUnlink) {
  scratch_dir dir;
  const std::string a = dir.write("a.gb", "cart");
  // Only regular files count: the scratch folder itself and a missing path are false.
  EXPECT_TRUE(tessarin_gb_runtime_file_exists_regular(a.c_str()));
  EXPECT_FALSE(tessarin_gb_runtime_file_exists_regular(dir.root().c_str()));
  EXPECT_FALSE(tessarin_gb_runtime_file_exists_regular(dir.path("none").c_str()));
  // Made through a UTF-16 name of its own, so the UTF-8 text below must
  // reach the system as the same Unicode name (not as bytes of a code page).
  std::ofstream(fs::path(dir.root()) / fs::path(u8"caf\u00e9.gb"), std::ios::binary) << "x";
  const std::string unicode = dir.path("caf\xc3\xa9.gb");
  EXPECT_TRUE(tessarin_gb_runtime_file_exists_regular(unicode.c_str()));
  const std::string unicode_copy = dir.path("\xe6\x97\xa5\xe6\x9c\xac.sav");
  ASSERT_EQ(tessarin_gb_runtime_copy_file(unicode.c_str(), unicode_copy.c_str()), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::path(dir.root()) / fs::path(u8"\u65e5\u672c.sav")));
  EXPECT_TRUE(tessarin_gb_runtime_paths_refer_to_same_regular_file(unicode.c_str(), unicode.c_str()));
  errno = 0;
  // A null path returns false and sets errno to EINVAL.
  EXPECT_FALSE(tessarin_gb_runtime_file_exists_regular(nullptr));
  EXPECT_EQ(errno, EINVAL);

  fs::create_directories(dir.path("sub"));
  // "sub/../a.gb" resolves to the same file as a.gb. Directories never match, not even themselves,
  // and a missing or empty path is always false.
  const std::string other_name = dir.path("sub/../a.gb");
  EXPECT_TRUE(tessarin_gb_runtime_paths_refer_to_same_regular_file(a.c_str(), other_name.c_str()));
  const std::string b = dir.write("b.gb", "cart");
  EXPECT_FALSE(tessarin_gb_runtime_paths_refer_to_same_regular_file(a.c_str(), b.c_str()));
  EXPECT_FALSE(tessarin_gb_runtime_paths_refer_to_same_regular_file(dir.root().c_str(), dir.root().c_str()));
  EXPECT_FALSE(tessarin_gb_runtime_paths_refer_to_same_regular_file(a.c_str(), dir.path("none").c_str()));
  EXPECT_FALSE(tessarin_gb_runtime_paths_refer_to_same_regular_file(a.c_str(), ""));

  // Copy: more than one block, written over an existing destination.
  std::string big(20000, '\0');
  // Each byte is i*7 so the content varies along its length, and a misplaced block would show.
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>(i * 7);
  }
  const std::string source = dir.write("big.sav", big);
  const std::string copy = dir.write("copy.sav", "old content that is longer than nothing");
  ASSERT_EQ(tessarin_gb_runtime_copy_file(source.c_str(), copy.c_str()), 0);
  EXPECT_EQ(read_text_file(copy), big);
  // These 8192 bytes are fewer than the 20000 already in the destination, so equal content
  // afterwards proves the copy truncates the old tail.
  const std::string exact = dir.write("exact.sav", std::string(8192, 'e'));
  ASSERT_EQ(tessarin_gb_runtime_copy_file(exact.c_str(), copy.c_str()), 0);
  EXPECT_EQ(read_text_file(copy), std::string(8192, 'e'));
  EXPECT_EQ(tessarin_gb_runtime_copy_file(dir.path("none").c_str(), copy.c_str()), -1);
  EXPECT_EQ(read_text_file(copy), std::string(8192, 'e')) << "a missing source leaves the destination alone";
  // Copying into a folder that does not exist fails with -1.
  EXPECT_EQ(tessarin_gb_runtime_copy_file(source.c_str(), dir.path("none/x").c_str()), -1);

  // replace moves the source over the destination and removes the source, so a second call fails
  // and leaves the destination's content as it was.
  ASSERT_EQ(tessarin_gb_runtime_replace_file(source.c_str(), copy.c_str()), 0);
  EXPECT_EQ(read_text_file(copy), big);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(tessarin_gb_runtime_replace_file(source.c_str(), copy.c_str()), -1);
  EXPECT_EQ(read_text_file(copy), big);

  // A second unlink of the same path fails with ENOENT.
  EXPECT_EQ(tessarin_gb_runtime_unlink(copy.c_str()), 0);
  EXPECT_FALSE(fs::exists(copy));
  errno = 0;
  EXPECT_EQ(tessarin_gb_runtime_unlink(copy.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_GT(tessarin_gb_runtime_getpid(), 0);
}

// Only "auto" or "AUTO" (not "Auto") parse to 0; otherwise digits 1..6 with an optional leading
// space or '+'. Trailing characters, a trailing space, 0, 7, negatives and overflow all fail, and
// on failure the output keeps its prior value 77.
TEST(DisplayScale, ParseAndFormat) {
  struct row {
    const char *text;
    int result;
    std::uint32_t scale;
  };
  const row rows[] = {
      {"auto", 0, 0}, {"AUTO", 0, 0}, {"1", 0, 1},   {"6", 0, 6},  {" 3", 0, 3},  {"+2", 0, 2},
      {"Auto", -1, 0}, {"0", -1, 0},  {"7", -1, 0},  {"3x", -1, 0}, {"", -1, 0},  {" ", -1, 0},
      {"-1", -1, 0},  {"99999999999999999999999", -1, 0}, {"3 ", -1, 0},
  };
  for (const row &r : rows) {
    std::uint32_t scale = 77;
    EXPECT_EQ(tessarin_display_scale_parse(r.text, &scale), r.result) << "'" << r.text << "'";
    EXPECT_EQ(scale, r.result == 0 ? r.scale : 77u) << "'" << r.text << "'";
  }
  std::uint32_t scale = 0;
  EXPECT_EQ(tessarin_display_scale_parse(nullptr, &scale), -1);
  EXPECT_EQ(tessarin_display_scale_parse("2", nullptr), -1);

  char text[8];
  // Formatting and parsing round-trip for every value 0..6.
  for (std::uint32_t value = 0; value <= 6; ++value) {
    tessarin_display_scale_format(value, text, sizeof(text));
    ASSERT_EQ(tessarin_display_scale_parse(text, &scale), 0) << text;
    EXPECT_EQ(scale, value);
  }
  tessarin_display_scale_format(0, text, sizeof(text));
  EXPECT_STREQ(text, "AUTO");
  // A 3-byte buffer gets "AU"; size 0 writes nothing, so the 'q' survives.
  tessarin_display_scale_format(0, text, 3);
  EXPECT_STREQ(text, "AU");
  text[0] = 'q';
  tessarin_display_scale_format(4, text, 0);
  EXPECT_EQ(text[0], 'q');
}

// A requested scale of 1..6 is returned as is. Auto takes the smaller of width/base_width and
// height/base_height, kept within 1..6: 1920x1040 gives min(4, 2) = 2, 100000x100000 is capped at
// 6, and a zero base or negative width gives 1. A requested 9 gives 3 for 1920x1440, the same as
// auto.
TEST(DisplayScale, Resolve) {
  struct row {
    std::uint32_t scale;
    std::int32_t width, height, base_width, base_height;
    std::uint32_t resolved;
  };
  const row rows[] = {
      {3, 100, 100, 480, 480, 3},     {0, 1920, 1040, 480, 480, 2},  {0, 1920, 1080, 0, 480, 1},
      {0, 100, 100, 480, 480, 1},     {0, 100000, 100000, 480, 480, 6}, {0, -5, 1040, 480, 480, 1},
      {0, 2880, 960, 480, 480, 2},    {9, 1920, 1440, 480, 480, 3},   {0, 1440, 1440, 480, 480, 3},
  };
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_display_scale_resolve(r.scale, r.width, r.height, r.base_width, r.base_height), r.resolved)
        << r.scale << " " << r.width << "x" << r.height;
  }
}

TEST(DisplayScale, FromEnvironment) {
  // The probe prints the scale it reads from TESSARIN_EMULATOR_DISPLAY_SCALE.
  const std::string probe = test_env::program("gb_runtime_probe");
  const struct {
    const char *value;
    const char *scale;
  } rows[] = {{"4", "4"}, {"auto", "0"}, {"7", "0"}, {"", "0"}, {" 2", "2"}};
  // Each value runs in a child process with only that variable set; invalid values such as "7" or
  // an empty string read as 0, while " 2" parses as 2.
  for (const auto &r : rows) {
    const program_result run =
        run_program(probe, {"scale", "TESSARIN_EMULATOR_DISPLAY_SCALE"},
                    {std::string("TESSARIN_EMULATOR_DISPLAY_SCALE=") + r.value});
    EXPECT_EQ(run.out, std::string(r.scale) + "\n") << "'" << r.value << "'";
  }
  // An unset variable and a null name both give 0.
  EXPECT_EQ(run_program(probe, {"scale", "TESSARIN_TEST_SCALE_UNSET"}).out, "0\n");
  EXPECT_EQ(tessarin_display_scale_from_environment(nullptr), 0u);
}

// Bounds are inclusive, a leading space or '+' is accepted, and any trailing character fails; a
// failure leaves the output at 77.
TEST(ParseRange, UnsignedAndSigned) {
  struct urow {
    const char *text;
    std::uint32_t minimum, maximum;
    int result;
    std::uint32_t value;
  };
  const urow urows[] = {
      {"5", 1, 6, 0, 5},   {"", 1, 6, -1, 0},   {"5x", 1, 6, -1, 0}, {"7", 1, 6, -1, 0},  {"0", 1, 6, -1, 0},
      {" 6", 1, 6, 0, 6},  {"+1", 1, 6, 0, 1},  {"65535", 0, 65535, 0, 65535},   {"65536", 0, 65535, -1, 0},
      {"4294967295", 0, 4294967295u, 0, 4294967295u},
      // 32-bit strtoul on every platform: negatives wrap, overflow clamps.
      {"-1", 0, 4294967295u, 0, 4294967295u}, {"-4294967295", 0, 6, 0, 1},
      {"99999999999999999999", 0, 4294967295u, 0, 4294967295u}, {"99999999999999999999", 0, 65535, -1, 0},
  };
  for (const urow &r : urows) {
    std::uint32_t value = 77;
    EXPECT_EQ(tessarin_gb_runtime_parse_uint_range(r.text, r.minimum, r.maximum, &value), r.result) << r.text;
    EXPECT_EQ(value, r.result == 0 ? r.value : 77u) << r.text;
  }
  struct irow {
    const char *text;
    std::int32_t minimum, maximum;
    int result;
    std::int32_t value;
  };
  // A lone "-" and a trailing space are rejected like other non-numbers.
  const irow irows[] = {
      {"-3", -5, 5, 0, -3}, {"-6", -5, 5, -1, 0}, {"6", -5, 5, -1, 0},  {"5", -5, 5, 0, 5}, {"", -5, 5, -1, 0},
      {"-", -5, 5, -1, 0},  {"1 ", -5, 5, -1, 0}, {"-2147483648", INT32_MIN, INT32_MAX, 0, INT32_MIN},
      // 32-bit strtol: out-of-range values clamp to the type's ends.
      {"2147483648", INT32_MIN, INT32_MAX, 0, INT32_MAX}, {"-99999999999", INT32_MIN, INT32_MAX, 0, INT32_MIN},
      {"2147483648", -5, 5, -1, 0},
  };
  for (const irow &r : irows) {
    std::int32_t value = 77;
    EXPECT_EQ(tessarin_gb_runtime_parse_int_range(r.text, r.minimum, r.maximum, &value), r.result) << r.text;
    EXPECT_EQ(value, r.result == 0 ? r.value : 77) << r.text;
  }
}

}  // namespace
