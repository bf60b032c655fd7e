#include "n64_runtime/media_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "n64_runtime/storage.h"
#include "platform/file.h"

namespace {

void discard_all(transfer_pak_media_session *session) {
  for (transfer_pak_save_stage &stage : session->stages) {
    transfer_pak_save_stage_discard(&stage);
  }
  std::memset(session, 0, sizeof(*session));
}

char *copy_slot_path(void *data, int slot_index, bool rom) {
  const auto *session = static_cast<const transfer_pak_media_session *>(data);
  if (session == nullptr || slot_index < 0 || slot_index >= 4 || session->ready[slot_index] == 0) {
    return nullptr;
  }
  const char *path = rom ? session->rom_paths[slot_index] : session->ram_paths[slot_index];
  const auto *end = static_cast<const char *>(std::memchr(path, '\0', sizeof(session->rom_paths[0])));
  if (end == nullptr) {
    return nullptr;
  }
  const auto length = static_cast<std::size_t>(end - path);
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, path, length);
    copy[length] = '\0';
  }
  return copy;
}

// Kept progress of earlier runs is never loaded or replaced here: only the
// user can tell whether it or the slot's save is the one to play on.
void report_kept_saves(unsigned slot, const char *save_path) {
  char kept[1040];
  for (unsigned k = 1; k <= transfer_pak_kept_limit; ++k) {
    if (transfer_pak_save_stage_kept_name(save_path, k, kept, sizeof(kept)) &&
        platform::file_is_regular(kept, nullptr)) {
      std::fprintf(stderr, "N64 Runtime: slot %u has unmerged Transfer Pak progress of an earlier run at %s (left as it is)\n",
                   slot, kept);
    }
  }
}

}  // namespace

int transfer_pak_media_session_prepare(transfer_pak_media_session *session, const char *directory) {
  return transfer_pak_media_session_prepare_mask(session, directory, 15);
}

int transfer_pak_media_session_prepare_mask(transfer_pak_media_session *session, const char *directory, int mask) {
  if (session == nullptr || directory == nullptr) {
    return -1;
  }
  std::memset(session, 0, sizeof(*session));
  for (unsigned i = 0; i < 4; ++i) {
    if ((mask & (1 << i)) == 0) {
      continue;
    }
    char save_path[1024];
    if (transfer_pak_storage_slot_path(directory, i + 1, "gbc", session->rom_paths[i], sizeof(session->rom_paths[i])) !=
            0 ||
        transfer_pak_storage_slot_path(directory, i + 1, "sav", save_path, sizeof(save_path)) != 0) {
      discard_all(session);
      return -1;
    }
    report_kept_saves(i + 1, save_path);
    std::uint32_t rom_size = 0;
    std::uint32_t save_size = 0;
    if (transfer_pak_storage_file_size(session->rom_paths[i], &rom_size) != 0 || rom_size == 0 ||
        transfer_pak_storage_file_size(save_path, &save_size) != 0) {
      session->rom_paths[i][0] = '\0';
      continue;
    }
    char kept[1040];
    const int leftover = transfer_pak_save_stage_leftover(session->rom_paths[i], save_path, kept, sizeof(kept));
    if (leftover == 1) {
      std::fprintf(stderr, "N64 Runtime: slot %u progress of an earlier run that did not end kept at %s\n", i + 1,
                   kept);
    } else if (leftover < 0) {
      std::fprintf(stderr,
                   "N64 Runtime: slot %u progress of an earlier run that did not end could not be kept; left at %s\n",
                   i + 1, kept);
      discard_all(session);
      return -1;
    }
    if (transfer_pak_save_stage_prepare(&session->stages[i], session->rom_paths[i], save_path,
                                        session->ram_paths[i], sizeof(session->ram_paths[i])) != 0) {
      discard_all(session);
      return -1;
    }
    session->ready[i] = 1;
  }
  return 0;
}

int transfer_pak_media_session_ready(const transfer_pak_media_session *session, unsigned slot_index) {
  if (session == nullptr || slot_index >= 4) {
    return 0;
  }
  return session->ready[slot_index];
}

char *transfer_pak_media_session_get_rom(void *session, int slot_index) {
  return copy_slot_path(session, slot_index, true);
}

char *transfer_pak_media_session_get_ram(void *session, int slot_index) {
  return copy_slot_path(session, slot_index, false);
}

int transfer_pak_media_session_finalize(transfer_pak_media_session *session) {
  if (session == nullptr) {
    return -1;
  }
  int result = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (transfer_pak_save_stage_finalize(&session->stages[i]) != 0) {
      result = -1;
      // The slot's save kept its old content; the run's progress must not
      // go with the staged files.
      char kept[1040];
      if (transfer_pak_save_stage_keep(&session->stages[i], kept, sizeof(kept)) == 0) {
        std::fprintf(stderr, "N64 Runtime: slot %u progress of this run kept at %s\n", i + 1, kept);
      } else if (kept[0] != '\0') {
        std::fprintf(stderr, "N64 Runtime: slot %u progress of this run left at %s (the next run here replaces it)\n",
                     i + 1, kept);
      }
    }
    session->ready[i] = 0;
  }
  return result;
}

void transfer_pak_media_session_discard(transfer_pak_media_session *session) {
  if (session != nullptr) {
    discard_all(session);
  }
}
