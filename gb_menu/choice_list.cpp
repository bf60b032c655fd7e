/*
 * Keeps a bounded list of file names for menu rows. A scan adds matching folder entries in sorted
 * order, trims the list to its capacity and counts what falls off. The cycle functions step a
 * caller's text buffer through the entries. Every lookup is a linear first-match scan by exact
 * byte comparison. A scan sorts what the list already holds before it inserts, because the
 * insertion step assumes sorted entries; add appends without sorting, so an add after a scan can
 * leave the list unsorted until the next sort or scan.
 */
#include "gb_menu/choice_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gb_menu/menu_paths.h"
#include "gb_runtime/log_util.h"
#include "gb_runtime/string_util.h"
#include "platform/file.h"

namespace {

// Each element is a whole 512-byte row, so the element pointer that qsort passes is the name
// itself.
int compare_entries(const void *a, const void *b) {
  return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// Position of `text` in the list, or -1.
int position_of(const tessarin_gb_runtime_choice_list *list, const char *text) {
  for (std::uint32_t i = 0; i < list->count; ++i) {
    if (std::strcmp(list->entries[i], text) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Puts `name` (cut to 511 bytes) in its place in a sorted list. A full list
// drops its last name, or `name` itself when that comes last.
void insert_sorted(tessarin_gb_runtime_choice_list *list, const char *name) {
  char cut[TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE];
  (void)tessarin_gb_runtime_copy_text(cut, sizeof(cut), name);
  // The duplicate check uses the cut form, so two names that share their first 511 bytes end up as
  // one entry.
  if (position_of(list, cut) >= 0) {
    return;
  }
  std::uint32_t at = list->count;
  // Walks back from the end past every greater entry; with the list sorted and duplicates
  // excluded, this finds the one slot that keeps byte order.
  while (at > 0 && std::strcmp(cut, list->entries[at - 1]) < 0) {
    --at;
  }
  constexpr std::uint32_t capacity = TESSARIN_GB_RUNTIME_CHOICE_LIST_CAPACITY;
  // When the list is full one name is lost either way, so left_out counts it here. Example: with
  // 64 entries and at equal to 64, the new name sorts after all of them and is the one dropped.
  if (list->count == capacity) {
    ++list->left_out;
    if (at == capacity) {
      return;
    }
  }
  // On a full list only the first 63 entries shift, so the move overwrites entry 63. Example: at
  // 10 moves entries 10 to 62 up by one, and the count stays 64.
  const std::uint32_t kept = list->count < capacity ? list->count : capacity - 1;
  if (kept > at) {
    std::memmove(list->entries[at + 1], list->entries[at], (kept - at) * TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE);
  }
  std::memcpy(list->entries[at], cut, sizeof(cut));
  list->count = kept + 1;
}

void copy_cut(char *text, std::size_t size, const char *entry) {
  if (text == nullptr || size == 0) {
    return;
  }
  // A cut copy is what the row shows; the failure result does not matter.
  (void)tessarin_gb_runtime_copy_text(text, size, entry);
}

}  // namespace

void tessarin_gb_runtime_choice_list_add(tessarin_gb_runtime_choice_list *list, const char *name) {
  // Unlike a scan, a full list here leaves left_out unchanged, and the name is appended at the end
  // without regard to order.
  if (list == nullptr || name == nullptr || list->count >= TESSARIN_GB_RUNTIME_CHOICE_LIST_CAPACITY) {
    return;
  }
  if (position_of(list, name) >= 0) {
    return;
  }
  (void)tessarin_gb_runtime_copy_text(list->entries[list->count], TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE, name);
  ++list->count;
}

void tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(tessarin_gb_runtime_choice_list *list, const char *folder,
                                                           const char *const *suffixes, unsigned suffix_count) {
  if (list == nullptr || folder == nullptr) {
    return;
  }
  const bool log = tessarin_gb_runtime_log_enabled();
  platform::dir_listing *listing = platform::dir_open(folder);
  if (listing == nullptr) {
    if (log) {
      std::fprintf(stderr, "choice list: failed to open '%s': %s\n", folder, std::strerror(errno));
      std::fflush(stderr);
    }
    return;
  }
  if (log) {
    std::fprintf(stderr, "choice list: scanning '%s'\n", folder);
    std::fflush(stderr);
  }
  // Sorted first and then cut: which names stay must not depend on the
  // order the folder lists them in.
  tessarin_gb_runtime_choice_list_sort(list);
  for (const char *name = platform::dir_next(listing); name != nullptr; name = platform::dir_next(listing)) {
    if (name[0] == '.') {
      continue;
    }
    for (unsigned i = 0; i < suffix_count; ++i) {
      // The first suffix that matches inserts the name once; null entries in the suffix array are
      // passed over.
      if (suffixes != nullptr && suffixes[i] != nullptr && tessarin_gb_runtime_menu_has_suffix(name, suffixes[i])) {
        insert_sorted(list, name);
        break;
      }
    }
  }
  platform::dir_close(listing);
  if (log) {
    std::fprintf(stderr, "choice list: '%s' candidates=%u\n", folder, list->count);
    // No function here resets left_out, so a later scan reports its own overflow added to that of
    // earlier scans.
    if (list->left_out > 0) {
      std::fprintf(stderr, "choice list: '%s' %u names left out past the first %u\n", folder, list->left_out,
                   list->count);
    }
    std::fflush(stderr);
  }
}

void tessarin_gb_runtime_choice_list_sort(tessarin_gb_runtime_choice_list *list) {
  if (list == nullptr || list->count < 2) {
    return;
  }
  std::qsort(list->entries, list->count, TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE, compare_entries);
}

unsigned tessarin_gb_runtime_choice_list_find_index(const tessarin_gb_runtime_choice_list *list, const char *name) {
  if (list == nullptr || name == nullptr) {
    return 0;
  }
  const int found = position_of(list, name);
  return found < 0 ? 0u : static_cast<unsigned>(found);
}

void tessarin_gb_runtime_choice_list_cycle(const tessarin_gb_runtime_choice_list *list, char *text, std::size_t size,
                                           int direction) {
  if (list == nullptr || text == nullptr || list->count == 0) {
    return;
  }
  const std::uint32_t count = list->count;
  const int found = position_of(list, text);
  // Example: with 3 entries and the text equal to entry 0, direction -1 gives (3 + 0 - 1) % 3 = 2,
  // the last entry. Any direction of 0 or less steps backwards.
  const std::uint32_t current = found < 0 ? 0u : static_cast<std::uint32_t>(found);
  const std::uint32_t next = direction > 0 ? (current + 1) % count : (count + current - 1) % count;
  copy_cut(text, size, list->entries[next]);
}

void tessarin_gb_runtime_choice_list_cycle_optional(const tessarin_gb_runtime_choice_list *list, char *text,
                                                    std::size_t size, int direction) {
  if (list == nullptr || text == nullptr || size == 0) {
    return;
  }
  const std::uint32_t positions = list->count + 1;
  std::uint32_t current = 0;
  if (text[0] != '\0') {
    const int found = position_of(list, text);
    // A text not in the list counts as position 1 (entry 0). Example with two entries: the
    // positions are 0, 1 and 2, and a forward step from entry 1 (position 2) wraps to 0 and clears
    // the text. An empty list has one position, so any step clears the text.
    current = found < 0 ? 1u : static_cast<std::uint32_t>(found) + 1;
  }
  const std::uint32_t next = direction > 0 ? (current + 1) % positions : (current + positions - 1) % positions;
  if (next == 0) {
    text[0] = '\0';
  } else {
    copy_cut(text, size, list->entries[next - 1]);
  }
}

void tessarin_gb_runtime_choice_list_remove_at(tessarin_gb_runtime_choice_list *list, unsigned index) {
  if (list == nullptr || index >= list->count) {
    return;
  }
  const std::uint32_t later = list->count - index - 1;
  if (later > 0) {
    std::memmove(list->entries[index], list->entries[index + 1], later * TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE);
  }
  --list->count;
  // Clearing the freed row keeps every slot past count an empty string.
  list->entries[list->count][0] = '\0';
}
