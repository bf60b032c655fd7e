#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace platform {
namespace {

std::vector<std::string> merged_environment(const char *const *extra_env) {
  std::vector<std::string> merged;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    merged.emplace_back(*entry);
  }
  if (extra_env == nullptr) {
    return merged;
  }
  for (const char *const *entry = extra_env; *entry != nullptr; ++entry) {
    const char *equals = std::strchr(*entry, '=');
    const std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
    std::erase_if(merged, [&](const std::string &existing) {
      return existing.size() > name_length && existing[name_length] == '=' &&
             existing.compare(0, name_length, *entry, name_length) == 0;
    });
    merged.emplace_back(*entry);
  }
  return merged;
}

thread_local char spawn_error[512];

// Keeps `step` and the error `code` for process_spawn_error; errno becomes
// the code.
void spawn_failed(const char *step, int code) {
  std::snprintf(spawn_error, sizeof spawn_error, "%s: %s", step, std::strerror(code));
  errno = code;
}

// The null-terminated pointer array execve and posix_spawn take; valid while
// `entries` lives unchanged.
std::vector<char *> entry_pointers(std::vector<std::string> &entries) {
  std::vector<char *> pointers;
  pointers.reserve(entries.size() + 1);
  for (std::string &entry : entries) {
    pointers.push_back(entry.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool process_spawn(const char *program, const char *const *argv,
                   const process_redirect *redirect,
                   const char *const *extra_env, process_handle *out) {
  spawn_error[0] = '\0';
  posix_spawn_file_actions_t actions;
  if (const int result = posix_spawn_file_actions_init(&actions); result != 0) {
    spawn_failed("posix_spawn_file_actions_init", result);
    return false;
  }
  bool ok = true;
  if (redirect != nullptr) {
    const char *paths[3] = {redirect->stdin_path, redirect->stdout_path, redirect->stderr_path};
    for (int fd = 0; fd < 3 && ok; ++fd) {
      if (paths[fd] == nullptr) continue;
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
      if (const int result = posix_spawn_file_actions_addopen(&actions, fd, paths[fd], flags, 0644); result != 0) {
        spawn_failed("posix_spawn_file_actions_addopen", result);
        ok = false;
      }
    }
  }
  std::vector<std::string> environment = merged_environment(extra_env);
  std::vector<char *> envp = entry_pointers(environment);

  pid_t pid = -1;
  if (ok) {
    const int result = posix_spawn(&pid, program, &actions, nullptr, const_cast<char *const *>(argv), envp.data());
    if (result != 0) {
      spawn_failed("posix_spawn", result);
      ok = false;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (ok) {
    out->value = pid;
  }
  return ok;
}

bool process_spawn_tied(const char *program, const char *const *argv, const process_redirect *redirect,
                        const char *const *extra_env, process_handle *out) {
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed.
  std::vector<std::string> environment = merged_environment(extra_env);
  std::vector<char *> envp = entry_pointers(environment);
  const char *paths[3] = {nullptr, nullptr, nullptr};
  if (redirect != nullptr) {
    paths[0] = redirect->stdin_path;
    paths[1] = redirect->stdout_path;
    paths[2] = redirect->stderr_path;
  }
  spawn_error[0] = '\0';
  // The child reports a failed exec through this pipe; it closes on exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    spawn_failed("pipe2", errno);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int saved = errno;
    close(report[0]);
    close(report[1]);
    spawn_failed("fork", saved);
    return false;
  }
  if (pid == 0) {
    int error = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
      error = errno;
    } else if (getppid() != parent) {
      _exit(0);  // the parent is already gone
    }
    for (int fd = 0; fd < 3 && error == 0; ++fd) {
      if (paths[fd] == nullptr) continue;
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
      const int opened = open(paths[fd], flags, 0644);
      if (opened < 0 || dup2(opened, fd) < 0) {
        error = errno;
      } else if (opened != fd) {
        close(opened);
      }
    }
    if (error == 0) {
      execve(program, const_cast<char *const *>(argv), envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    spawn_failed("the child's set-up or execve", error);
    return false;
  }
  out->value = pid;
  return true;
}

namespace {

// Releases the child's handle and reports how it ended.
void reap(process_handle *child, int status, process_exit *exit) {
  child->value = -1;
  *exit = process_exit{};
  if (WIFEXITED(status)) {
    exit->exited = true;
    exit->code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit->signal = WTERMSIG(status);
  }
}

}  // namespace

bool process_wait(process_handle *child, process_exit *exit) {
  if (child->value <= 0) {
    return false;
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(child->value), &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return false;
  }
  reap(child, status, exit);
  return true;
}

bool process_kill(const process_handle *child) {
  return child->value > 0 && kill(static_cast<pid_t>(child->value), SIGKILL) == 0;
}

bool process_terminate(const process_handle *child) {
  return child->value > 0 && kill(static_cast<pid_t>(child->value), SIGTERM) == 0;
}

bool process_wait_for(process_handle *child, std::uint32_t timeout_ms, process_exit *exit) {
  if (child->value <= 0) {
    return false;
  }
  // No timed waitpid: poll the child every few milliseconds.
  std::uint32_t waited_ms = 0;
  for (;;) {
    int status = 0;
    const pid_t result = waitpid(static_cast<pid_t>(child->value), &status, WNOHANG);
    if (result == static_cast<pid_t>(child->value)) {
      reap(child, status, exit);
      return true;
    }
    if (result < 0 && errno != EINTR) {
      return false;
    }
    if (waited_ms >= timeout_ms) {
      return false;
    }
    const std::uint32_t step = timeout_ms - waited_ms < 5 ? timeout_ms - waited_ms : 5;
    const timespec pause{0, static_cast<long>(step) * 1000000L};
    nanosleep(&pause, nullptr);
    waited_ms += step;
  }
}

const char *process_spawn_error() { return spawn_error; }

unsigned long process_current_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace platform

namespace platform {

bool process_run_wait(const char *program, const char *const *argv, long *status) {
  pid_t pid = -1;
  const int result = posix_spawn(&pid, program, nullptr, nullptr, const_cast<char *const *>(argv), environ);
  if (result != 0) {
    errno = result;
    return false;
  }
  int raw = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &raw, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    return false;
  }
  if (WIFEXITED(raw)) {
    *status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    *status = 128 + WTERMSIG(raw);
  } else {
    *status = -1;
  }
  return true;
}

std::size_t process_module_path(char *buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  if (static_cast<std::size_t>(length) >= size) {
    buffer[size - 1] = '\0';
    return size;
  }
  buffer[length] = '\0';
  return static_cast<std::size_t>(length);
}

}  // namespace platform

namespace platform {

void process_terminate_now() {
  raise(SIGKILL);
  _exit(137);  // not reached: SIGKILL cannot be caught
}

}  // namespace platform
