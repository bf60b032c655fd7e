/*
 * Tests the cart catalog's C functions: scanning ROM folders under the working directory plus one
 * second root, looking up paths, naming entries by 1-based index, and preparing a slot folder with
 * a ROM copy, a working save and a source file naming the cart. Each test runs in a scratch folder
 * with GB_RUNTIME_ROOT unset, both set up in SetUp and restored in TearDown, so a scan sees only
 * the files a test writes through put(). Each test gets a fresh heap-allocated catalog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "n64_runtime/cart.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace fs = std::filesystem;
using gb_fixture::read;

namespace {

// Runs each test inside scratch/work, with GB_RUNTIME_ROOT unset; the
// catalog's roots are relative to the working directory.
class CartCatalog : public testing::Test {
 protected:
  void SetUp() override {
    // The current directory is saved first so TearDown can return to it. A failed ASSERT here ends
    // the test before it runs.
    ASSERT_TRUE(platform::cwd_get(saved_cwd_, sizeof(saved_cwd_)));
    const char *root = platform::environment_get("GB_RUNTIME_ROOT");
    had_root_ = root != nullptr;
    if (had_root_) saved_root_ = root;
    // Unsetting it keeps a root from the developer's environment from adding ROMs to the listings.
    platform::environment_set("GB_RUNTIME_ROOT", nullptr);
    fs::create_directories(dir_.path("work/roms"));
    ASSERT_TRUE(platform::cwd_set(dir_.path("work").c_str()));
    catalog_ = std::make_unique<tessarin_n64_runtime_cart_catalog>();
  }
  void TearDown() override {
    platform::cwd_set(saved_cwd_);
    // Restores the variable exactly: set to its old value if it existed, unset otherwise.
    platform::environment_set("GB_RUNTIME_ROOT", had_root_ ? saved_root_.c_str() : nullptr);
  }
  // Writes a file under scratch/work (parents created).
  void put(const std::string &relative, const std::string &bytes) {
    const fs::path path = dir_.path("work/" + relative);
    fs::create_directories(path.parent_path());
    gb_fixture::write(path.string(), bytes);
  }
  std::vector<std::string> roms() const {
    // Copies only the first count entries of rom_paths.
    return {catalog_->rom_paths, catalog_->rom_paths + catalog_->count};
  }

  scratch_dir dir_;
  std::unique_ptr<tessarin_n64_runtime_cart_catalog> catalog_;

 private:
  char saved_cwd_[4096] = {};
  bool had_root_ = false;
  std::string saved_root_;
};

TEST_F(CartCatalog, TakesGameBoyFilesInListingOrderWithTheirSaves) {
  // The names mix letter cases of the extensions, a non-ROM file and a bare "gb" with no dot. By
  // the expectations, .gb and .gbc are accepted in any case (Game.GBC, None.gB), while "gb" and
  // "notes.txt" are not.
  for (const char *name : {"Game.GBC", "Game.gb", "notes.txt", "x.gbc", "Other.gb", "Both.gb", "None.gB", "gb"}) {
    put(std::string("roms/") + name, gb_fixture::rom(0x1B, 3));
  }
  fs::create_directories(dir_.path("work/roms/Folder.gb"));
  put("roms/Game.sav", "s1");
  put("roms/Other/Other.sav", "s2");
  put("roms/Both.sav", "s3");
  put("roms/Both/Both.sav", "s4");

  std::vector<std::string> expected;
  // The expected list is built from the same directory listing because directory_iterator's order
  // is unspecified; the scan must keep that order. The filter drops non-ROMs, the directory named
  // like a ROM, the saves and the subfolders.
  for (const auto &entry : fs::directory_iterator("roms")) {
    const std::string name = entry.path().filename().string();
    if (name != "notes.txt" && name != "gb" && name != "Folder.gb" && name != "Game.sav" && name != "Other" &&
        name != "Both.sav" && name != "Both") {
      expected.push_back("roms/" + name);
    }
  }
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  ASSERT_EQ(roms(), expected);

  const auto save_of = [&](const char *rom) {
    const int at = tessarin_n64_runtime_cart_catalog_find(catalog_.get(), rom);
    return at < 0 ? std::string("<absent>") : std::string(catalog_->save_paths[at]);
  };
  // Game.gb and Game.GBC share the stem, so both get Game.sav. Other's save is found in a
  // subfolder named after the stem. Both.gb prefers the sibling Both.sav over Both/Both.sav.
  // None.gB has an empty save path.
  EXPECT_EQ(save_of("roms/Game.gb"), "roms/Game.sav");
  EXPECT_EQ(save_of("roms/Game.GBC"), "roms/Game.sav");
  EXPECT_EQ(save_of("roms/Other.gb"), "roms/Other/Other.sav");
  EXPECT_EQ(save_of("roms/Both.gb"), "roms/Both.sav");
  EXPECT_EQ(save_of("roms/None.gB"), "");
  // Lookup matches path text exactly, including case. A null path or a null catalog gives -1.
  EXPECT_EQ(tessarin_n64_runtime_cart_catalog_find(catalog_.get(), "roms/game.gb"), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_catalog_find(catalog_.get(), nullptr), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_catalog_find(nullptr, "roms/Game.gb"), -1);

  // A second scan starts over.
  fs::remove("roms/x.gbc");
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  // After x.gbc is removed, the count drops by one and the entry just past the end is empty, so
  // the first scan's list does not linger.
  EXPECT_EQ(catalog_->count, expected.size() - 1);
  EXPECT_EQ(catalog_->rom_paths[catalog_->count][0], '\0');
}

TEST_F(CartCatalog, SecondRootFromEnvironmentOrBesideTheFolder) {
  put("roms/Local.gb", "a");
  fs::create_directories(dir_.path("gb/roms"));
  gb_fixture::write(dir_.path("gb/roms/Sibling.gb"), "b");
  fs::create_directories(dir_.path("alt/roms"));
  gb_fixture::write(dir_.path("alt/roms/Alt.gbc"), "c");

  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  // With the variable unset, the second root is "../gb" beside the working folder, and its ROM
  // paths keep that prefix as text.
  EXPECT_EQ(roms(), (std::vector<std::string>{"roms/Local.gb", "../gb/roms/Sibling.gb"}));

  platform::environment_set("GB_RUNTIME_ROOT", dir_.path("alt").c_str());
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  // With the variable set, that root is used as given instead of the sibling one.
  EXPECT_EQ(roms(), (std::vector<std::string>{"roms/Local.gb", dir_.path("alt") + "/roms/Alt.gbc"}));

  // The same folder reached by two path texts is listed twice.
  platform::environment_set("GB_RUNTIME_ROOT", ".");
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  EXPECT_EQ(roms(), (std::vector<std::string>{"roms/Local.gb", "./roms/Local.gb"}));

  // A root of 1020 characters is expected to be rejected, leaving only the local folder.
  platform::environment_set("GB_RUNTIME_ROOT", std::string(1020, 'r').c_str());  // too long: no second root
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  EXPECT_EQ(roms(), (std::vector<std::string>{"roms/Local.gb"}));
}

TEST_F(CartCatalog, StopsAt128) {
  // 130 local ROMs are more than the 128 the catalog holds, so the sibling root's ROM is never
  // reached.
  for (int i = 0; i < 130; ++i) put("roms/c" + std::to_string(i) + ".gb", "r");
  fs::create_directories(dir_.path("gb/roms"));
  gb_fixture::write(dir_.path("gb/roms/Later.gb"), "b");
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  ASSERT_EQ(catalog_->count, 128u);
  EXPECT_EQ(tessarin_n64_runtime_cart_catalog_find(catalog_.get(), "../gb/roms/Later.gb"), -1);
  std::vector<std::string> listed = roms();
  std::sort(listed.begin(), listed.end());
  // sort plus unique confirms that the 128 kept paths are all different.
  EXPECT_EQ(std::unique(listed.begin(), listed.end()), listed.end());
}

TEST_F(CartCatalog, Names) {
  put("roms/Pocket.gb", "r");
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  // Index 1 is the first ROM. Index 0, an index past count, or a null catalog gives "OFF". The
  // name is the path's last component.
  EXPECT_STREQ(tessarin_n64_runtime_cart_name(catalog_.get(), 1), "Pocket.gb");
  EXPECT_STREQ(tessarin_n64_runtime_cart_name(catalog_.get(), 0), "OFF");
  EXPECT_STREQ(tessarin_n64_runtime_cart_name(catalog_.get(), 2), "OFF");
  EXPECT_STREQ(tessarin_n64_runtime_cart_name(nullptr, 1), "OFF");
  // A path with no folder part is returned whole.
  std::snprintf(catalog_->rom_paths[0], sizeof(catalog_->rom_paths[0]), "%s", "Bare.gb");
  EXPECT_STREQ(tessarin_n64_runtime_cart_name(catalog_.get(), 1), "Bare.gb");
}

TEST_F(CartCatalog, PrepareSlot) {
  const std::string rom_a = gb_fixture::rom(0x1B, 3, 0x9000, 1);
  const std::string rom_b = gb_fixture::rom(0x1B, 2, 0x8000, 2);
  const std::string rom_c = gb_fixture::rom(0x10, 3, 0x8000, 3);
  put("roms/A.gb", rom_a);
  put("roms/A.sav", "save of A");
  put("roms/B.gb", rom_b);
  put("roms/B/B.sav", "save of B");
  put("roms/C.gbc", rom_c);
  tessarin_n64_runtime_cart_catalog_scan(catalog_.get());
  const auto index_of = [&](const char *path) {
    // Turns find's 0-based result into the 1-based cart index used by prepare_slot, where 0 means
    // no cart.
    return static_cast<unsigned>(tessarin_n64_runtime_cart_catalog_find(catalog_.get(), path) + 1);
  };
  const unsigned a = index_of("roms/A.gb");
  const unsigned b = index_of("roms/B.gb");
  const unsigned c = index_of("roms/C.gbc");
  fs::create_directories("slots");

  // Slots 0 and 5 are rejected, as are cart index 4 (past count 3) and a null catalog or folder.
  // None of these may leave files in the slot folder.
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 0, "slots"), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 5, "slots"), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), 4, 1, "slots"), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(nullptr, a, 1, "slots"), -1);
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 1, nullptr), -1);
  EXPECT_TRUE(fs::is_empty("slots"));

  // The slot receives a .gbc copy even from a .gb file, the cart's save, and the source path ended
  // by a newline.
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 2, "slots"), 0);
  EXPECT_EQ(read("slots/slot2.gbc"), rom_a);
  EXPECT_EQ(read("slots/slot2.sav"), "save of A");
  EXPECT_EQ(read("slots/slot2.source"), "roms/A.gb\n");

  // Same cart again: the working save (played since) stays.
  gb_fixture::write("slots/slot2.sav", "played A");
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 2, "slots"), 0);
  EXPECT_EQ(read("slots/slot2.sav"), "played A");

  // Another cart replaces the working save; the cart's own save is untouched.
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), b, 2, "slots"), 0);
  EXPECT_EQ(read("slots/slot2.gbc"), rom_b);
  EXPECT_EQ(read("slots/slot2.sav"), "save of B");
  EXPECT_EQ(read("slots/slot2.source"), "roms/B.gb\n");
  EXPECT_EQ(read("roms/A.sav"), "save of A");

  // A cart without a save gets a blank one of its RAM size.
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), c, 2, "slots"), 0);
  // C has no save, so the slot gets 32768 zero bytes.
  EXPECT_EQ(read("slots/slot2.sav"), std::string(32768, '\0'));

  // Taking the cart out keeps its working save and owner.
  gb_fixture::write("slots/slot2.sav.prepare", "stale");
  // Index 0 removes the slot ROM and a leftover .prepare file, while the save and source stay.
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), 0, 2, "slots"), 0);
  EXPECT_FALSE(gb_fixture::exists("slots/slot2.gbc"));
  EXPECT_FALSE(gb_fixture::exists("slots/slot2.sav.prepare"));
  EXPECT_EQ(read("slots/slot2.sav"), std::string(32768, '\0'));
  EXPECT_EQ(read("slots/slot2.source"), "roms/C.gbc\n");

  // A source line ended by CR LF still names its cart.
  gb_fixture::write("slots/slot2.sav", "played C");
  gb_fixture::write("slots/slot2.source", "roms/C.gbc\r\n");
  // The source matches C after the CR is ignored, so the played save is kept.
  ASSERT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), c, 2, "slots"), 0);
  EXPECT_EQ(read("slots/slot2.sav"), "played C");

  // The ROM vanished: failure, no work files, the slot as it was.
  fs::remove("roms/A.gb");
  // Failure must leave exactly the three slot files with their previous contents.
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), a, 2, "slots"), -1);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator("slots")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"slot2.gbc", "slot2.sav", "slot2.source"}));
  EXPECT_EQ(read("slots/slot2.sav"), "played C");
  // A slot folder that does not exist gives -1.
  EXPECT_EQ(tessarin_n64_runtime_cart_prepare_slot(catalog_.get(), b, 1, "no/such/folder"), -1);
}

}  // namespace
