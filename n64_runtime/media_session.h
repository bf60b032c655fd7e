// Transfer Pak file mode: the carts of up to four slots in a storage folder,
// staged for one run and handed to the core through its media loader.
#pragma once

#include <cstdint>

#include "n64_runtime/save_stage.h"

struct transfer_pak_media_session {
  std::int32_t ready[4];        // 1 when the slot holds a usable cart
  char rom_paths[4][1024];      // "%s/slot%u.gbc" of ready slots
  char ram_paths[4][1024];      // file the core uses as the cart RAM (file mode)
  transfer_pak_save_stage stages[4];
};

// prepare_mask with all four slots.
int transfer_pak_media_session_prepare(transfer_pak_media_session *session, const char *directory);

// Stages the slots whose bit is set in mask (bit i = slot i + 1), saying on
// standard error where progress kept by earlier failed merges lies. A slot
// without a non-empty ROM or without a save stays empty. 0 when every
// selected slot was prepared or found empty; -1 (session cleared, staged
// files removed) when a path could not be formed or a staging failed.
int transfer_pak_media_session_prepare_mask(transfer_pak_media_session *session, const char *directory, int mask);

// The ready flag of slot index 0..3; 0 for a missing session or index >= 4.
int transfer_pak_media_session_ready(const transfer_pak_media_session *session, unsigned slot_index);

// Media-loader callbacks of the core (callback data = the session,
// controller 0..3 = slot index): a malloc'd copy of the slot's ROM or RAM
// path that the core frees, or null when the slot is not ready.
char *transfer_pak_media_session_get_rom(void *session, int slot_index);
char *transfer_pak_media_session_get_ram(void *session, int slot_index);

// Merges every slot's staging; -1 when any failed (the others still run).
// A slot whose merge failed keeps the run's progress under a name no later
// run replaces, and says where on standard error.
int transfer_pak_media_session_finalize(transfer_pak_media_session *session);

// Removes every slot's staged files and clears the session.
void transfer_pak_media_session_discard(transfer_pak_media_session *session);
