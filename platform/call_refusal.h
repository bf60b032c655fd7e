// Test support: makes file-system calls fail as some file systems fail
// them (FUSE mounts and VM shared folders refuse RENAME_NOREPLACE and hard
// links; a failing disk refuses fsync).
#pragma once

namespace platform {

enum class refused_call { rename_noreplace, hard_link, fsync };

// From now on, every call of `call` in this process fails with `error`.
// It cannot be undone, so a test calls it in a child process. Linux: a
// seccomp filter on the system calls behind it. False when it could not be
// installed, or where the system has no such means (Windows).
bool refuse_call(refused_call call, int error);

}  // namespace platform
