// Save staging: splits a slot save into the plain RAM image the core uses
// and its clock trailer, and merges them back after a clean run.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the MBC3 clock trailer that follows the RAM image in a save.
inline constexpr std::size_t transfer_pak_rtc_size = 48;

struct transfer_pak_save_stage {
  std::int32_t active;  // 1 while staged files exist that finalize must merge
  std::uint32_t ram_size;
  std::uint32_t source_size;  // size of slotN.sav when staged
  std::uint32_t target_size;  // size the merged slotN.sav will have
  char save_path[1024];
  char mupen_path[1024];  // staged RAM image, empty when none
  char rtc_path[1024];    // staged clock trailer, empty when none
};

// Stages the save of one slot. 0 with ram_path set to the file the core must
// use as the cart's RAM (the staged image, or save_path itself when nothing
// needs staging); -1 on failure with nothing left behind. Never writes into
// save_path, nor over a staged image that differs from the save.
int transfer_pak_save_stage_prepare(transfer_pak_save_stage *stage, const char *rom_path, const char *save_path,
                                    char *ram_path, std::size_t ram_path_size);

// Merges the staged files back into the save by writing a new file and
// renaming it over the save. 0 when there was nothing to merge or the merge
// succeeded; -1 with the staged files left in place otherwise.
int transfer_pak_save_stage_finalize(transfer_pak_save_stage *stage);

// Removes the staged files and clears the record.
void transfer_pak_save_stage_discard(transfer_pak_save_stage *stage);

// Highest K of the kept names below.
inline constexpr unsigned transfer_pak_kept_limit = 99;

// After a failed finalize, the run's progress must outlive the run: moves
// the staged RAM image to "<save>.unmerged.K" and the staged trailer to
// "<save>.unmerged.K.rtc", with the first K from 1 whose names are both
// free, so no later staging, merge or teardown replaces them. Clears the
// record either way. 0 with kept_path set to the kept RAM image; -1 when it
// could not be moved (the staged files stay where they are and kept_path
// names the RAM image there), or when there was nothing to keep (kept_path
// empty).
int transfer_pak_save_stage_keep(transfer_pak_save_stage *stage, char *kept_path, std::size_t kept_path_size);

// Before staging: a staged RAM image left by a run that never got to its
// merge (a crash, a kill, a power cut) and that differs from what staging
// would write holds that run's progress. Moves it, with its trailer, to the
// kept names above. 1 with kept_path set when it was kept; 0 when there is
// nothing to keep; -1 when it could not be moved (kept_path names it where
// it is; transfer_pak_save_stage_prepare then refuses to stage over it).
int transfer_pak_save_stage_leftover(const char *rom_path, const char *save_path, char *kept_path,
                                     std::size_t kept_path_size);

// The K-th kept RAM image of save_path ("<save>.unmerged.K") into buf;
// false when it does not fit.
bool transfer_pak_save_stage_kept_name(const char *save_path, unsigned k, char *buf, std::size_t size);

// Cartridge RAM size in bytes from the ROM header's RAM code; 0 when unknown.
std::uint32_t transfer_pak_gb_ram_size(const char *rom_path);

// 1 when the cartridge type is MBC3 with a clock (0x0F or 0x10), else 0.
int gb_has_mbc3_rtc(const char *rom_path);

// 1 when the trailer's registers are in range and its time stamp lies
// between 1997-01-01 and now, else 0.
int rtc_trailer_valid(const std::uint8_t trailer[48]);

// A trailer from the current local time; -1 when the time cannot be had.
int make_synthetic_mbc3_rtc(std::uint8_t trailer[48]);

// Writes a synthetic trailer to path through "%s.part"; 0 or -1.
int write_synthetic_mbc3_rtc(const char *path);

// Makes to_path hold `length` bytes of from_path starting at `offset`,
// through "%s.part" and an atomic rename; 0 or -1.
int copy_range_atomic(const char *from_path, int offset, const char *to_path, std::uint32_t length);

// The clock trailer of a save held in memory: 1 with `out` set (the save's
// own trailer when valid, else a synthetic one), 0 when the cart has no
// clock, -1 on bad arguments or when the time cannot be had.
int transfer_pak_memory_rtc(int has_rtc, std::size_t ram_size, const std::uint8_t *data, std::size_t data_size,
                            std::uint8_t out[48]);
