// Child program of the crash-safety test: runs one Transfer Pak job with the
// file fault hook armed, so the test can end it at any file operation.
//
//   transfer_pak_crash_helper session DIR FAULT AT
//     stages the slots of storage folder DIR, plays the part of the core by
//     writing new RAM into every staged image, then merges (discarding when
//     the merge fails). Exit 0 merged, 2 staging failed, 3 merge failed.
//   transfer_pak_crash_helper slot DIR FAULT AT CART
//     in folder DIR (holding "roms"), puts cart CART ("-" for none) into
//     slot 1 of DIR/slots. Exit 0 done, 4 failed.
//
// FAULT is none, kill or nospace; AT the counted file operation it hits.
// On success the helper prints "operations N", the operations it counted.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "n64_runtime/cart.h"
#include "n64_runtime/media_session.h"
#include "platform/file.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace {

int run_session(const char *directory) {
  auto session = std::make_unique<transfer_pak_media_session>();
  if (transfer_pak_media_session_prepare(session.get(), directory) != 0) {
    return 2;
  }
  for (int i = 0; i < 4; ++i) {
    const transfer_pak_save_stage &stage = session->stages[i];
    if (stage.active == 1) {
      const std::string ram = gb_fixture::pattern(stage.ram_size, 100 + static_cast<unsigned>(i));
      std::ofstream out(session->ram_paths[i], std::ios::binary | std::ios::trunc);
      out.write(ram.data(), static_cast<std::streamsize>(ram.size()));
    }
  }
  const int merged = transfer_pak_media_session_finalize(session.get());
  transfer_pak_media_session_discard(session.get());
  return merged == 0 ? 0 : 3;
}

int run_slot(const char *directory, const char *cart) {
  if (!platform::cwd_set(directory)) {
    return 5;
  }
  auto catalog = std::make_unique<tessarin_n64_runtime_cart_catalog>();
  tessarin_n64_runtime_cart_catalog_scan(catalog.get());
  unsigned index = 0;
  if (std::strcmp(cart, "-") != 0) {
    const int found = tessarin_n64_runtime_cart_catalog_find(catalog.get(), cart);
    if (found < 0) {
      return 5;
    }
    index = static_cast<unsigned>(found) + 1;
  }
  return tessarin_n64_runtime_cart_prepare_slot(catalog.get(), index, 1, "slots") == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    return 64;
  }
  const std::string fault = argv[3];
  const std::uint64_t at = std::strtoull(argv[4], nullptr, 10);
  // The staging notices go to standard output; keep it for the count.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (fault == "kill") {
    platform::file_fault_arm(platform::file_fault::kill, at);
  } else if (fault == "nospace") {
    platform::file_fault_arm(platform::file_fault::no_space, at);
  } else {
    platform::file_fault_arm(platform::file_fault::kill, ~0ull);  // counts only
  }
  int result = 64;
  if (std::strcmp(argv[1], "session") == 0) {
    result = run_session(argv[2]);
  } else if (std::strcmp(argv[1], "slot") == 0 && argc >= 6) {
    result = run_slot(argv[2], argv[5]);
  }
  std::printf("operations %llu\n", static_cast<unsigned long long>(platform::file_fault_operations()));
  return result;
}
