// The choice list driven by a stream of operations, against a plain vector
// model: add, cycle, cycle with an empty position, remove, sort, find.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/choice_list.h"

namespace {

// Hands out the input front to back; byte() returns 0 once the input is used up, so an operation
// cut off at the end still runs with zero arguments.
struct reader {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // Clamps the length to what remains and keeps only the part before the first NUL, but still
  // consumes the full clamped length: with "ab\0cd" and length 5 it returns "ab" and advances 5.
  std::string text(std::size_t length) {
    length = std::min(length, size - at);
    std::string out(reinterpret_cast<const char *>(data + at), length);
    at += length;
    return out.c_str();  // names end at a NUL
  }
};

// Besides matching count and each live entry, every slot past count must hold an empty string, so
// removal must clear the slot it frees.
void check(const tessarin_gb_runtime_choice_list &list, const std::vector<std::string> &model) {
  if (list.count != model.size()) std::abort();
  for (std::size_t i = 0; i < model.size(); ++i)
    if (model[i] != list.entries[i]) std::abort();
  for (std::size_t i = model.size(); i < TESSARIN_GB_RUNTIME_CHOICE_LIST_CAPACITY; ++i)
    if (list.entries[i][0] != '\0') std::abort();
}

// Callers pick the miss value: 1000 to test absence, 0 where a missing name should act like the
// first entry.
std::size_t index_of(const std::vector<std::string> &model, const std::string &name, std::size_t none) {
  for (std::size_t i = 0; i < model.size(); ++i)
    if (model[i] == name) return i;
  return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  reader in{data, size};
  // make_unique value-initializes the struct, so the list starts with count 0 and all entries
  // empty.
  auto list = std::make_unique<tessarin_gb_runtime_choice_list>();
  std::vector<std::string> model;
  char text[600] = "";
  while (in.more()) {
    const std::uint8_t op = in.byte();
    switch (op % 7) {
      case 0: {
        std::size_t length = in.byte();
        // Model rule: names are cut at 511 bytes, duplicates are ignored, and nothing is added
        // once 64 entries exist.
        if (length == 255) length = 600;  // past the 511-byte cut
        std::string name = in.text(length).substr(0, 511);
        tessarin_gb_runtime_choice_list_add(list.get(), name.c_str());
        if (model.size() < 64 && index_of(model, name, 1000) == 1000) model.push_back(name);
        break;
      }
      case 1:
      case 2: {
        // Direction is -1, 0 or 1. cap is the output size, so text receives at most cap-1
        // characters.
        const int direction = static_cast<int>(in.byte() % 3) - 1;
        const std::size_t cap = 1 + in.byte() % 40;
        std::string current = text;
        if (op % 7 == 1) {
          tessarin_gb_runtime_choice_list_cycle(list.get(), text, cap, direction);
          if (!model.empty()) {
            const std::size_t i = index_of(model, current, 0);
            const std::size_t n = model.size();
            // A direction of 0 counts as backward. With n=3 and the current name at 0 or absent,
            // backward gives (3+0-1)%3 = 2, the last entry.
            const std::size_t next = direction > 0 ? (i + 1) % n : (n + i - 1) % n;
            if (model[next].substr(0, cap - 1) != text) std::abort();
          } else if (current != text) {
            std::abort();
          }
        } else {
          tessarin_gb_runtime_choice_list_cycle_optional(list.get(), text, cap, direction);
          const std::size_t n = model.size();
          // Positions run 0 for empty and 1..n for entries. An absent non-empty name counts as
          // position 1. With n=2 and an empty current, forward gives 1 (model[0]) and backward
          // gives (0+2)%3 = 2 (model[1]).
          std::size_t p = current.empty() ? 0 : index_of(model, current, 0) + 1;
          p = direction > 0 ? (p + 1) % (n + 1) : (p + n) % (n + 1);
          const std::string want = p == 0 ? std::string() : model[p - 1].substr(0, cap - 1);
          if (want != text) std::abort();
        }
        break;
      }
      case 3: {
        // Indexes up to 69 exceed 64 entries, so out-of-range removals must leave the list
        // unchanged.
        const unsigned index = in.byte() % 70;
        tessarin_gb_runtime_choice_list_remove_at(list.get(), index);
        if (index < model.size()) model.erase(model.begin() + index);
        break;
      }
      case 4:
        tessarin_gb_runtime_choice_list_sort(list.get());
        std::sort(model.begin(), model.end(),
                  [](const std::string &a, const std::string &b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
        break;
      case 5: {
        const std::string name = in.text(in.byte() % 16);
        // A miss must also return 0 here, the same value as a match at index 0.
        if (tessarin_gb_runtime_choice_list_find_index(list.get(), name.c_str()) != index_of(model, name, 0))
          std::abort();
        break;
      }
      default: {
        std::string name = in.text(in.byte() % 24);
        // Copying at most sizeof text - 1 bytes keeps the zeroed last byte as a terminator. The
        // selection may name nothing in the list.
        std::strncpy(text, name.c_str(), sizeof text - 1);
        break;
      }
    }
    check(*list, model);
  }
  return 0;
}
