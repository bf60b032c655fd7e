#include "n64_runtime/save_stage.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "n64_runtime/storage.h"
#include "platform/file.h"
#include "platform/wall_clock.h"

namespace {

constexpr long ram_code_offset = 0x149;
constexpr long cart_type_offset = 0x147;
// 1996-12-31 23:59:59 UTC: no real clock trailer is older.
constexpr std::uint64_t oldest_rtc_stamp = 852076799u;

constexpr std::array<std::uint32_t, 6> ram_sizes = {0, 2048, 8192, 32768, 131072, 65536};

// A cut path is left empty, never half-formed: a cut name could be the name
// of another file that a cleanup would then remove.
bool format_path(char *buffer, std::size_t size, const char *base, const char *suffix) {
  if (size == 0) {
    return false;
  }
  const int written = std::snprintf(buffer, size, "%s%s", base, suffix);
  if (written < 0 || static_cast<std::size_t>(written) >= size) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

bool copy_text(char *buffer, std::size_t size, const char *text) { return format_path(buffer, size, text, ""); }

int header_byte(const char *rom_path, long offset) {
  if (rom_path == nullptr) {
    return -1;
  }
  file_guard rom(platform::file_open(rom_path, "rb"));
  if (rom.file == nullptr || std::fseek(rom.file, offset, SEEK_SET) != 0) {
    return -1;
  }
  return std::fgetc(rom.file);
}

void put_le64(std::uint8_t *out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint64_t get_le64(const std::uint8_t *in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | in[i];
  }
  return value;
}

void clear_stage(transfer_pak_save_stage *stage) { std::memset(stage, 0, sizeof(*stage)); }

// Writes all of `data` to a new file at path through "%s.part".
int write_file_atomic(const char *path, const std::uint8_t *data, std::size_t size) {
  char part[1040];
  if (!format_path(part, sizeof(part), path, ".part")) {
    return -1;
  }
  file_guard out(platform::file_open(part, "wb"));
  if (out.file == nullptr) {
    return -1;
  }
  const bool written = platform::file_write(data, size, out.file) == size && platform::file_flush_to_disk(out.file);
  if (!out.close() || !written || transfer_pak_storage_replace(part, path) != 0) {
    platform::file_remove(part);
    return -1;
  }
  return 0;
}

}  // namespace

namespace {

// Moves a staged image (and its trailer, when rtc_path names one) to the
// first free "<save>.unmerged.K" pair. 0 with kept_path set to the kept
// image; -1 with kept_path naming the image where it still is.
int keep_staged(const char *save_path, const char *mupen_path, const char *rtc_path, char *kept_path,
                std::size_t kept_path_size) {
  int result = -1;
  char ram[1040];
  char rtc[1048];
  for (unsigned k = 1; k <= transfer_pak_kept_limit && result != 0; ++k) {
    if (!transfer_pak_save_stage_kept_name(save_path, k, ram, sizeof(ram)) || !format_path(rtc, sizeof(rtc), ram, ".rtc")) {
      break;
    }
    // A trailer without its image is a leftover name too: never reuse it.
    if (platform::file_is_regular(rtc, nullptr) || platform::dir_exists(rtc)) {
      continue;
    }
    if (!platform::file_rename_new(mupen_path, ram)) {
      if (errno == EEXIST) continue;
      break;
    }
    result = 0;
    // The image is the progress; a trailer that stays behind is still in the
    // old save, or was made up from the clock.
    if (rtc_path != nullptr && rtc_path[0] != '\0' && platform::file_is_regular(rtc_path, nullptr)) {
      platform::file_rename_new(rtc_path, rtc);
    }
  }
  copy_text(kept_path, kept_path_size, result == 0 ? ram : mupen_path);
  return result;
}

// True when the file at `path` holds exactly `length` bytes equal to the
// first `length` bytes of save_path.
bool same_as_save_start(const char *path, const char *save_path, std::uint32_t length) {
  std::uint64_t size = 0;
  if (!platform::file_is_regular(path, &size) || size != length) {
    return false;
  }
  file_guard staged(platform::file_open(path, "rb"));
  file_guard save(platform::file_open(save_path, "rb"));
  if (staged.file == nullptr || save.file == nullptr) {
    return false;
  }
  std::array<char, 4096> a{};
  std::array<char, 4096> b{};
  for (std::uint32_t left = length; left > 0;) {
    const std::size_t step = left < a.size() ? left : a.size();
    if (std::fread(a.data(), 1, step, staged.file) != step || std::fread(b.data(), 1, step, save.file) != step ||
        std::memcmp(a.data(), b.data(), step) != 0) {
      return false;
    }
    left -= static_cast<std::uint32_t>(step);
  }
  return true;
}

// The staged image name of a save and whether staging would write one:
// false when the save needs no staging (the core then uses it directly).
bool staged_image_of(const char *rom_path, const char *save_path, char *mupen_path, std::size_t size,
                     std::uint32_t *ram_size) {
  const std::uint32_t ram = transfer_pak_gb_ram_size(rom_path);
  std::uint32_t save_size = 0;
  if (transfer_pak_storage_file_size(save_path, &save_size) != 0) {
    return false;
  }
  const bool stages = (ram != 0 && save_size > ram) || (save_size == ram && gb_has_mbc3_rtc(rom_path) == 1);
  *ram_size = ram;
  return stages && format_path(mupen_path, size, save_path, ".mupen");
}

}  // namespace

std::uint32_t transfer_pak_gb_ram_size(const char *rom_path) {
  const int code = header_byte(rom_path, ram_code_offset);
  if (code < 1 || code >= static_cast<int>(ram_sizes.size())) {
    return 0;
  }
  return ram_sizes[static_cast<std::size_t>(code)];
}

int gb_has_mbc3_rtc(const char *rom_path) {
  const int type = header_byte(rom_path, cart_type_offset);
  return type == 0x0F || type == 0x10 ? 1 : 0;
}

int rtc_trailer_valid(const std::uint8_t trailer[48]) {
  if (trailer == nullptr) {
    return 0;
  }
  for (int group = 0; group < 2; ++group) {
    const std::uint8_t *registers = trailer + 20 * group;
    if (registers[0] > 59 || registers[4] > 59 || registers[8] > 23 || (registers[16] & 0x3E) != 0) {
      return 0;
    }
  }
  const std::uint64_t stamp = get_le64(trailer + 40);
  std::int64_t now = 0;
  if (stamp <= oldest_rtc_stamp || !platform::wall_clock_now(&now)) {
    return 0;
  }
  return stamp <= static_cast<std::uint64_t>(now) ? 1 : 0;
}

int make_synthetic_mbc3_rtc(std::uint8_t trailer[48]) {
  if (trailer == nullptr) {
    return -1;
  }
  std::memset(trailer, 0, transfer_pak_rtc_size);
  std::int64_t now = 0;
  std::tm local{};
  if (!platform::wall_clock_now(&now) || !platform::wall_clock_local(now, &local)) {
    return -1;
  }
  const unsigned day = static_cast<unsigned>(local.tm_yday) & 0x1FFu;
  trailer[0] = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second stays valid
  trailer[4] = static_cast<std::uint8_t>(local.tm_min);
  trailer[8] = static_cast<std::uint8_t>(local.tm_hour);
  trailer[12] = static_cast<std::uint8_t>(day & 0xFFu);
  trailer[16] = static_cast<std::uint8_t>(day >> 8);
  std::memcpy(trailer + 20, trailer, 20);
  put_le64(trailer + 40, static_cast<std::uint64_t>(now));
  return 0;
}

int write_synthetic_mbc3_rtc(const char *path) {
  std::array<std::uint8_t, transfer_pak_rtc_size> trailer{};
  if (path == nullptr || make_synthetic_mbc3_rtc(trailer.data()) != 0) {
    return -1;
  }
  return write_file_atomic(path, trailer.data(), trailer.size());
}

int copy_range_atomic(const char *from_path, int offset, const char *to_path, std::uint32_t length) {
  char part[1040];
  if (from_path == nullptr || to_path == nullptr || offset < 0 || !format_path(part, sizeof(part), to_path, ".part")) {
    return -1;
  }
  file_guard from(platform::file_open(from_path, "rb"));
  if (from.file == nullptr) {
    return -1;
  }
  file_guard to(platform::file_open(part, "wb"));
  if (to.file == nullptr) {
    return -1;
  }
  const bool copied = std::fseek(from.file, offset, SEEK_SET) == 0 &&
                      transfer_pak_storage_copy(from.file, to.file, length) == 0 &&
                      platform::file_flush_to_disk(to.file);
  const bool from_closed = from.close();
  const bool to_closed = to.close();
  if (!copied || !from_closed || !to_closed || transfer_pak_storage_replace(part, to_path) != 0) {
    platform::file_remove(part);
    return -1;
  }
  return 0;
}

int transfer_pak_save_stage_prepare(transfer_pak_save_stage *stage, const char *rom_path, const char *save_path,
                                    char *ram_path, std::size_t ram_path_size) {
  if (stage == nullptr || rom_path == nullptr || save_path == nullptr || ram_path == nullptr) {
    return -1;
  }
  clear_stage(stage);
  const std::uint32_t ram = transfer_pak_gb_ram_size(rom_path);
  std::uint32_t size = 0;
  if (transfer_pak_storage_file_size(save_path, &size) != 0) {
    return -1;
  }
  const bool has_rtc = gb_has_mbc3_rtc(rom_path) == 1;
  const bool split = ram != 0 && size > ram;
  const bool missing_clock = size == ram && has_rtc;
  if (!split && !missing_clock) {
    return copy_text(ram_path, ram_path_size, save_path) ? 0 : -1;
  }

  const auto fail = [&]() {
    transfer_pak_save_stage_discard(stage);
    return -1;
  };
  stage->ram_size = ram;
  stage->source_size = size;
  stage->target_size = split ? size : size + static_cast<std::uint32_t>(transfer_pak_rtc_size);
  if (!copy_text(stage->save_path, sizeof(stage->save_path), save_path) ||
      !format_path(stage->mupen_path, sizeof(stage->mupen_path), save_path, ".mupen")) {
    return fail();
  }
  // A staged image that differs from the save is a crashed run's progress:
  // never written over (transfer_pak_save_stage_leftover keeps it first).
  if (platform::file_is_regular(stage->mupen_path, nullptr) &&
      !same_as_save_start(stage->mupen_path, save_path, ram)) {
    clear_stage(stage);
    return -1;
  }
  if (copy_range_atomic(save_path, 0, stage->mupen_path, ram) != 0) {
    return fail();
  }
  if (split) {
    if (size - ram == transfer_pak_rtc_size) {
      if (!format_path(stage->rtc_path, sizeof(stage->rtc_path), stage->mupen_path, ".rtc") ||
          copy_range_atomic(save_path, static_cast<int>(ram), stage->rtc_path, transfer_pak_rtc_size) != 0) {
        return fail();
      }
      if (has_rtc) {
        std::array<std::uint8_t, transfer_pak_rtc_size> trailer{};
        file_guard staged(platform::file_open(stage->rtc_path, "rb"));
        const bool read = staged.file != nullptr &&
                          std::fread(trailer.data(), 1, trailer.size(), staged.file) == trailer.size();
        const bool closed = staged.close();
        if ((!read || !closed || rtc_trailer_valid(trailer.data()) != 1) &&
            write_synthetic_mbc3_rtc(stage->rtc_path) != 0) {
          return fail();
        }
      }
    }
  } else {
    if (!format_path(stage->rtc_path, sizeof(stage->rtc_path), stage->mupen_path, ".rtc") ||
        write_synthetic_mbc3_rtc(stage->rtc_path) != 0) {
      return fail();
    }
  }
  stage->active = 1;
  if (!copy_text(ram_path, ram_path_size, stage->mupen_path)) {
    return fail();
  }
  if (missing_clock) {
    std::printf("N64 Runtime: synthesized missing MBC3 RTC trailer for %s\n", stage->save_path);
    std::fflush(stdout);
  }
  return 0;
}

int transfer_pak_save_stage_finalize(transfer_pak_save_stage *stage) {
  if (stage == nullptr || stage->active == 0) {
    return 0;
  }
  char merge_path[1048];
  if (!format_path(merge_path, sizeof(merge_path), stage->save_path, ".merge.part")) {
    return -1;
  }
  std::uint32_t mupen_size = 0;
  std::uint32_t save_size = 0;
  if (transfer_pak_storage_file_size(stage->mupen_path, &mupen_size) != 0 || mupen_size < stage->ram_size ||
      transfer_pak_storage_file_size(stage->save_path, &save_size) != 0 || save_size != stage->source_size) {
    return -1;
  }
  const std::uint32_t tail = stage->target_size - stage->ram_size;
  file_guard mupen(platform::file_open(stage->mupen_path, "rb"));
  file_guard save(platform::file_open(stage->save_path, "rb"));
  if (mupen.file == nullptr || save.file == nullptr) {
    return -1;
  }
  file_guard rtc;
  std::uint32_t rtc_size = 0;
  if (stage->rtc_path[0] != '\0' && transfer_pak_storage_file_size(stage->rtc_path, &rtc_size) == 0 &&
      rtc_size == tail) {
    rtc.file = platform::file_open(stage->rtc_path, "rb");
  }
  file_guard merge(platform::file_open(merge_path, "wb"));
  if (merge.file == nullptr) {
    return -1;
  }
  bool ok = transfer_pak_storage_copy(mupen.file, merge.file, stage->ram_size) == 0;
  if (ok && rtc.file != nullptr) {
    ok = transfer_pak_storage_copy(rtc.file, merge.file, tail) == 0;
  } else if (ok) {
    ok = std::fseek(save.file, static_cast<long>(stage->ram_size), SEEK_SET) == 0 &&
         transfer_pak_storage_copy(save.file, merge.file, tail) == 0;
  }
  ok = ok && platform::file_flush_to_disk(merge.file);
  const bool mupen_closed = mupen.close();
  const bool save_closed = save.close();
  const bool rtc_closed = rtc.close();
  const bool merge_closed = merge.close();
  if (!ok || !mupen_closed || !save_closed || !rtc_closed || !merge_closed || transfer_pak_storage_replace(merge_path, stage->save_path) != 0) {
    platform::file_remove(merge_path);
    return -1;
  }
  platform::file_remove(stage->mupen_path);
  if (stage->rtc_path[0] != '\0') {
    platform::file_remove(stage->rtc_path);
  }
  clear_stage(stage);
  return 0;
}

void transfer_pak_save_stage_discard(transfer_pak_save_stage *stage) {
  if (stage == nullptr) {
    return;
  }
  if (stage->mupen_path[0] != '\0') {
    platform::file_remove(stage->mupen_path);
  }
  if (stage->rtc_path[0] != '\0') {
    platform::file_remove(stage->rtc_path);
  }
  // A merge cut short by a crash of this process is never renamed; drop it.
  char merge_path[1048];
  if (stage->active != 0 && format_path(merge_path, sizeof(merge_path), stage->save_path, ".merge.part")) {
    platform::file_remove(merge_path);
  }
  clear_stage(stage);
}

bool transfer_pak_save_stage_kept_name(const char *save_path, unsigned k, char *buf, std::size_t size) {
  if (save_path == nullptr || buf == nullptr) {
    return false;
  }
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), ".unmerged.%u", k);
  return format_path(buf, size, save_path, suffix);
}

int transfer_pak_save_stage_keep(transfer_pak_save_stage *stage, char *kept_path, std::size_t kept_path_size) {
  if (kept_path == nullptr || kept_path_size == 0) {
    return -1;
  }
  kept_path[0] = '\0';
  if (stage == nullptr) {
    return -1;
  }
  if (stage->active == 0 || !platform::file_is_regular(stage->mupen_path, nullptr)) {
    clear_stage(stage);
    return -1;
  }
  const int result = keep_staged(stage->save_path, stage->mupen_path, stage->rtc_path, kept_path, kept_path_size);
  clear_stage(stage);
  return result;
}

int transfer_pak_save_stage_leftover(const char *rom_path, const char *save_path, char *kept_path,
                                     std::size_t kept_path_size) {
  if (kept_path == nullptr || kept_path_size == 0) {
    return -1;
  }
  kept_path[0] = '\0';
  if (rom_path == nullptr || save_path == nullptr) {
    return -1;
  }
  char mupen[1040];
  std::uint32_t ram = 0;
  if (!staged_image_of(rom_path, save_path, mupen, sizeof(mupen), &ram) || !platform::file_is_regular(mupen, nullptr) ||
      same_as_save_start(mupen, save_path, ram)) {
    return 0;
  }
  char rtc[1048];
  if (!format_path(rtc, sizeof(rtc), mupen, ".rtc")) {
    copy_text(kept_path, kept_path_size, mupen);
    return -1;
  }
  return keep_staged(save_path, mupen, rtc, kept_path, kept_path_size) == 0 ? 1 : -1;
}

int transfer_pak_memory_rtc(int has_rtc, std::size_t ram_size, const std::uint8_t *data, std::size_t data_size,
                            std::uint8_t out[48]) {
  if (out == nullptr || data == nullptr || ram_size > SIZE_MAX - transfer_pak_rtc_size) {
    return -1;
  }
  if (data_size != ram_size && data_size != ram_size + transfer_pak_rtc_size) {
    return -1;
  }
  if (has_rtc == 0) {
    return 0;
  }
  if (data_size == ram_size + transfer_pak_rtc_size && rtc_trailer_valid(data + ram_size) == 1) {
    std::memcpy(out, data + ram_size, transfer_pak_rtc_size);
    return 1;
  }
  return make_synthetic_mbc3_rtc(out) == 0 ? 1 : -1;
}
