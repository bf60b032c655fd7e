/*
 * Decides once per process whether the GB runtime logs, from an environment variable or else a
 * key=value settings file. When it does, it points standard output and error at an appended log
 * file and writes a start header. The file-scope flags carry the decision: the first
 * tessarin_gb_runtime_log_enabled call fills checked_config and logging_enabled, and the redirect
 * runs its body at most once, guarded by redirected.
 */
#include "gb_runtime/log_util.h"

#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/wall_clock.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace {

// Decided once at the start of a single-threaded program.
bool checked_config = false;
bool logging_enabled = false;
bool redirected = false;

// The C runtime of Windows rejects a size below 2 even when it allocates the
// buffer itself; the stream still gets no buffer of ours.
constexpr std::size_t line_buffer_size = BUFSIZ;

// The match is exact and case-sensitive, so " 1" or "On" count as off, and a null value is off.
bool config_value_is_enabled(const char *value) {
  static constexpr const char *enabled_values[] = {"1", "on", "ON", "true", "TRUE", "yes", "YES"};
  if (value == nullptr) {
    return false;
  }
  for (const char *candidate : enabled_values) {
    if (std::strcmp(value, candidate) == 0) {
      return true;
    }
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Trims leading blanks and trailing blanks and line ends in place; returns
// the start of the trimmed text.
char *trim_config_line(char *line) {
  while (is_blank(*line)) {
    ++line;
  }
  std::size_t length = std::strlen(line);
  while (length > 0 && (is_blank(line[length - 1]) || line[length - 1] == '\r' || line[length - 1] == '\n')) {
    line[--length] = '\0';
  }
  return line;
}

}  // namespace

bool tessarin_gb_runtime_log_value_is_enabled(const char *value) { return config_value_is_enabled(value); }

bool tessarin_gb_runtime_log_settings_read(std::FILE *file) {
  bool enabled = false;
  if (file == nullptr) {
    return enabled;
  }
  char line[128];
  // A line longer than 127 characters comes back from fgets in pieces, and each piece is handled
  // as a line of its own.
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    char *text = trim_config_line(line);
    if (*text == '\0' || *text == '#') {
      continue;
    }
    char *equals = std::strchr(text, '=');
    if (equals == nullptr) {
      continue;
    }
    *equals = '\0';
    const char *key = trim_config_line(text);
    const char *value = trim_config_line(equals + 1);
    // Each matching line overwrites the result, so the last one wins: "enabled=1" followed by
    // "log=no" leaves logging off.
    if (std::strcmp(key, "enabled") == 0 || std::strcmp(key, "log") == 0) {
      enabled = config_value_is_enabled(value);
    }
  }
  return enabled;
}

bool tessarin_gb_runtime_log_enabled() {
  if (checked_config) {
    return logging_enabled;
  }
  // This is set before any source is read, so a missing file still fixes the answer at off for the
  // rest of the process.
  checked_config = true;
  logging_enabled = false;
  // An enabled variable wins without the file being opened; an off or unset value leaves the
  // decision to the file.
  if (config_value_is_enabled(platform::environment_get("TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED"))) {
    logging_enabled = true;
    return true;
  }
  // The path is relative to the working directory at the time of the first call.
  std::FILE *file = std::fopen("config/gb_runtime_log.conf", "r");
  if (file == nullptr) {
    return false;
  }
  logging_enabled = tessarin_gb_runtime_log_settings_read(file);
  std::fclose(file);
  return logging_enabled;
}

void tessarin_gb_runtime_log_redirect_stdio(const char *program_name) {
  if (redirected) {
    return;
  }
  redirected = true;
  // redirected is already set at this point, so a disabled log also makes every later call return
  // at once.
  if (!tessarin_gb_runtime_log_enabled()) {
    return;
  }
  if (!config_value_is_enabled(platform::environment_get("TESSARIN_EMULATOR_GB_RUNTIME_LOG_STDIO_READY"))) {
    if (std::freopen("gb_runtime.log", "a", stdout) != nullptr) {
      // Line buffering writes each finished line to the file as it ends; setvbuf runs only on a
      // stream that reopened.
      std::setvbuf(stdout, nullptr, _IOLBF, line_buffer_size);
    }
    if (std::freopen("gb_runtime.log", "a", stderr) != nullptr) {
      std::setvbuf(stderr, nullptr, _IOLBF, line_buffer_size);
    }
  }
  char when[32];
  std::tm local{};
  if (!platform::wall_clock_local(static_cast<std::int64_t>(std::time(nullptr)), &local) ||
      std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local) == 0) {
    std::strcpy(when, "unknown-time");
  }
  char cwd[512];
  if (!platform::cwd_get(cwd, sizeof(cwd)) || cwd[0] == '\0') {
    std::strcpy(cwd, "(unavailable)");
  }
  std::fprintf(stderr, "\n=== GB Runtime %s start %s ===\ncwd: %s\n", program_name != nullptr ? program_name : "process",
               when, cwd);
  std::fflush(stderr);
}
