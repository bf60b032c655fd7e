#include "n64_runtime/memory_session.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "n64_runtime/secure_memory.h"
#include "n64_runtime/storage.h"
#include "platform/file.h"

namespace {

constexpr std::size_t header_size = 336;
constexpr std::size_t cart_type_offset = 0x147;
constexpr std::size_t ram_code_offset = 0x149;
constexpr std::size_t rtc_size = 48;

constexpr std::array<std::uint64_t, 6> sizes = {0, 2048, 8192, 32768, 131072, 65536};

bool read_header(const char *rom_path, std::array<std::uint8_t, header_size> *header) {
  std::FILE *rom = platform::file_open(rom_path, "rb");
  if (rom == nullptr) {
    return false;
  }
  const bool read = std::fread(header->data(), 1, header->size(), rom) == header->size();
  std::fclose(rom);
  return read;
}

bool prepare_slot(transfer_pak_memory *memory, transfer_pak_media_session *media, const char *directory,
                  unsigned index) {
  char *rom_path = media->rom_paths[index];
  if (transfer_pak_storage_slot_path(directory, index + 1, "gbc", rom_path, sizeof(media->rom_paths[index])) != 0) {
    return false;
  }
  std::array<std::uint8_t, header_size> header{};
  if (!read_header(rom_path, &header)) {
    return false;
  }
  const std::uint8_t type = header[cart_type_offset];
  const std::uint8_t code = header[ram_code_offset];
  if (code >= sizes.size()) {
    return false;
  }
  std::uint64_t ram_size = sizes[code];
  if (ram_size == 0 && (type == 0x05 || type == 0x06)) {
    ram_size = 512;  // MBC2 keeps its RAM inside the controller
  }
  const tessarin_gb_runtime_secure_buffer &save = memory->pair.buffers[index];
  const std::uint64_t save_size = memory->pair.sizes[index];
  if (save.data == nullptr || save_size > save.size ||
      !transfer_sav_ready(header.data(), save.data, static_cast<std::size_t>(save_size))) {
    return false;
  }
  transfer_pak_memory_slot &slot = memory->slots[index];
  slot.ram = save.data;
  slot.ram_size = ram_size;
  slot.has_rtc = type == 0x0F || type == 0x10 ? 1 : 0;
  if (slot.has_rtc == 1) {
    if (save_size < ram_size + rtc_size) {
      return false;
    }
    std::memcpy(slot.rtc, save.data + ram_size, rtc_size);
  }
  media->ready[index] = 1;
  return true;
}

}  // namespace

int transfer_pak_memory_prepare(transfer_pak_memory *memory, transfer_pak_media_session *media,
                                const char *storage_directory, const char *session_id, int fd) {
  if (memory == nullptr || media == nullptr) {
    transfer_sav_close(fd);
    return -1;
  }
  tessarin_gb_runtime_secure_zero(memory, sizeof(*memory));
  std::memset(media, 0, sizeof(*media));
  const int received = transfer_sav_receive_pipe(fd, session_id, &memory->pair);
  transfer_sav_close(fd);
  bool ok = received == 0 && storage_directory != nullptr;
  for (unsigned index = 0; ok && index < 2; ++index) {
    ok = prepare_slot(memory, media, storage_directory, index);
  }
  if (!ok) {
    transfer_pak_memory_clear(memory);
    std::memset(media, 0, sizeof(*media));
    return -1;
  }
  return 0;
}

void transfer_pak_memory_clear(transfer_pak_memory *memory) {
  if (memory == nullptr) {
    return;
  }
  transfer_sav_pair_clear(&memory->pair);
  tessarin_gb_runtime_secure_zero(memory, sizeof(*memory));
}
