// A fixed-capacity list of file names scanned from one folder: the ROM list
// of the menu and the screenshot list of the viewer.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned TESSARIN_GB_RUNTIME_CHOICE_LIST_CAPACITY = 64;
inline constexpr std::size_t TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE = 512;

// Valid when all zero (empty). Entries 0 to count-1 are in use.
struct tessarin_gb_runtime_choice_list {
  char entries[TESSARIN_GB_RUNTIME_CHOICE_LIST_CAPACITY][TESSARIN_GB_RUNTIME_CHOICE_NAME_SIZE];
  std::uint32_t count;
  // Names a scan found that the capacity left out (the last in sort order).
  std::uint32_t left_out;
};

// Adds a copy (cut to 511 bytes) unless the list is full or holds the name.
void tessarin_gb_runtime_choice_list_add(tessarin_gb_runtime_choice_list *list, const char *name);

// Adds every entry of `folder` not starting with '.' whose name ends in one of
// the suffixes (ASCII case ignored). Adds to what the list holds; when all
// of them do not fit, the list keeps the first 64 in sort order (sorted)
// and counts the others in `left_out`. An unreadable folder leaves the
// list unchanged.
void tessarin_gb_runtime_choice_list_scan_dir_for_suffixes(tessarin_gb_runtime_choice_list *list, const char *folder,
                                                           const char *const *suffixes, unsigned suffix_count);

// Ascending byte order (strcmp).
void tessarin_gb_runtime_choice_list_sort(tessarin_gb_runtime_choice_list *list);

// Index of the first entry equal to `name`; 0 when none is (so 0 alone does
// not mean found).
unsigned tessarin_gb_runtime_choice_list_find_index(const tessarin_gb_runtime_choice_list *list, const char *name);

// Steps `text` to the next (direction > 0) or previous entry, wrapping. A
// text not in the list counts as entry 0. An empty list changes nothing.
void tessarin_gb_runtime_choice_list_cycle(const tessarin_gb_runtime_choice_list *list, char *text, std::size_t size,
                                           int direction);

// As cycle, over positions 0 (empty text) to count (entry count-1).
void tessarin_gb_runtime_choice_list_cycle_optional(const tessarin_gb_runtime_choice_list *list, char *text,
                                                    std::size_t size, int direction);

// Removes the entry at `index`, moving later ones down. A null list or an
// index at or past count does nothing.
void tessarin_gb_runtime_choice_list_remove_at(tessarin_gb_runtime_choice_list *list, unsigned index);
