// Transfer Pak memory mode: the saves of slots 1 and 2 received over the
// transfer-save pipe, checked against the carts and held in memory that the
// core uses directly. Nothing is written back to disk.
#pragma once

#include <cstdint>

#include "n64_runtime/media_session.h"
#include "n64_runtime/transfer_sav_ipc.h"

// One slot as the core reads it (natural alignment, this field order).
struct transfer_pak_memory_slot {
  std::uint8_t *ram;        // the RAM image inside the received save
  std::uint64_t ram_size;   // from the cart header
  std::uint8_t rtc[48];     // clock trailer after the RAM image when has_rtc
  std::int32_t has_rtc;     // 1 for MBC3 with clock (type 0x0F or 0x10)
};

struct transfer_pak_memory {
  transfer_sav_pair pair;               // the received saves of slots 1 and 2
  transfer_pak_memory_slot slots[2];    // the block handed to the core
};

// Receives the stream for `session_id` from pipe descriptor `fd` (always
// closed here) and checks each save against "%s/slot%u.gbc" of the storage
// folder. 0 when slots 1 and 2 are ready in `media`; -1 otherwise with
// `memory` and `media` cleared and no received byte left in memory.
int transfer_pak_memory_prepare(transfer_pak_memory *memory, transfer_pak_media_session *media,
                                const char *storage_directory, const char *session_id, int fd);

// Releases the received saves (zeroed first) and zeroes the record.
void transfer_pak_memory_clear(transfer_pak_memory *memory);
