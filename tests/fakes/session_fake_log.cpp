/*
 * Records each fake call as one formatted line appended to the file named by FAKE_LOG, and decides
 * from FAKE_FAIL whether that call should fail. record and note both go through log_line, which
 * formats the text and then takes one mutex. On the first call line it parses FAKE_FAIL into a
 * fixed table, and it tests every entry against each call line. Match counters therefore persist
 * for as long as the module stays loaded. Note lines skip matching and never fail. The other
 * helpers read environment variables and a steady clock for the fakes.
 */
#include "tests/fakes/session_fake_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace session_fake {
namespace {

// One parsed FAKE_FAIL entry: the prefix with any valid "*N" or "@N" suffix removed, the mode that
// suffix chose, and a running count of lines the prefix matched.
struct fail_entry {
  char prefix[256];
  enum { every, first_n, only_nth } mode;
  long n;
  long matches;
};

constexpr int max_entries = 32;

// Fixed storage: the fakes are unloaded by the program under test, and
// nothing of theirs may look like a leak.
std::mutex g_mutex;
bool g_parsed = false;
fail_entry g_entries[max_entries];
int g_entry_count = 0;

// Takes at most 32 comma-separated pieces and cuts each to 255 bytes. The later of the last '*'
// and the last '@' counts as a suffix only when a positive decimal ends the piece. For example,
// "CoreDoCommand 1*2" becomes prefix "CoreDoCommand 1", first_n, n 2, while "X*0" stays a literal
// prefix that fails every match. Pieces left empty, such as from ",," or "*3", are dropped.
void parse_entries() {
  g_parsed = true;
  const char *text = std::getenv("FAKE_FAIL");
  if (text == nullptr) {
    return;
  }
  while (*text != '\0' && g_entry_count < max_entries) {
    const char *end = std::strchr(text, ',');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
    fail_entry &entry = g_entries[g_entry_count];
    entry = fail_entry{};
    const std::size_t kept = length < sizeof entry.prefix - 1 ? length : sizeof entry.prefix - 1;
    std::memcpy(entry.prefix, text, kept);
    entry.prefix[kept] = '\0';
    entry.mode = fail_entry::every;
    char *mark = std::strrchr(entry.prefix, '*');
    char *at = std::strrchr(entry.prefix, '@');
    if (at != nullptr && (mark == nullptr || at > mark)) {
      mark = at;
    }
    if (mark != nullptr && mark[1] != '\0') {
      char *number_end = nullptr;
      const long n = std::strtol(mark + 1, &number_end, 10);
      if (*number_end == '\0' && n > 0) {
        entry.mode = *mark == '*' ? fail_entry::first_n : fail_entry::only_nth;
        entry.n = n;
        *mark = '\0';
      }
    }
    if (entry.prefix[0] != '\0') {
      ++g_entry_count;
    }
    text += length;
    if (*text == ',') {
      ++text;
    }
  }
}

// The counter rises on every prefix match before the mode decides, so with "@3" only the third
// matching call fails, and with "*2" only the first two do.
bool selects(fail_entry &entry, const char *line) {
  const std::size_t length = std::strlen(entry.prefix);
  if (std::strncmp(line, entry.prefix, length) != 0 || (line[length] != '\0' && line[length] != ' ')) {
    return false;
  }
  ++entry.matches;
  switch (entry.mode) {
    case fail_entry::first_n:
      return entry.matches <= entry.n;
    case fail_entry::only_nth:
      return entry.matches == entry.n;
    case fail_entry::every:
      break;
  }
  return true;
}

// Opening and closing the file per line means each line is flushed before the call returns. An
// unset or empty FAKE_LOG, or a failed open, drops the line silently.
void append(const char *line, const char *suffix) {
  const char *path = std::getenv("FAKE_LOG");
  if (path == nullptr || path[0] == '\0') {
    return;
  }
  std::FILE *file = std::fopen(path, "ab");
  if (file == nullptr) {
    return;
  }
  std::fprintf(file, "%s%s\n", line, suffix);
  std::fclose(file);
}

// Formats a line and appends it; a call line (`is_call`) is matched against
// FAKE_FAIL first. True when a match makes the call fail.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 0)))
#endif
bool log_line(bool is_call, const char *format, va_list arguments) {
  // Output longer than 2047 characters is cut by vsnprintf.
  char line[2048];
  std::vsnprintf(line, sizeof line, format, arguments);
  const std::lock_guard<std::mutex> lock(g_mutex);
  bool fail = false;
  if (is_call) {
    if (!g_parsed) {
      parse_entries();
    }
    for (int i = 0; i < g_entry_count; ++i) {
      // Every entry counts its matches, also after an earlier one selected.
      fail = selects(g_entries[i], line) || fail;
    }
  }
  append(line, fail ? " -> fail" : "");
  return fail;
}

}  // namespace

bool record(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool fail = log_line(true, format, arguments);
  va_end(arguments);
  return fail;
}

void note(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log_line(false, format, arguments);
  va_end(arguments);
}

const char *env_text(const char *name) { return std::getenv(name); }

// Any trailing text gives the fallback, so "12x" and an empty value both return fallback.
long env_number(const char *name, long fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') {
    return fallback;
  }
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' ? value : fallback;
}

// A steady clock has no fixed epoch, so only differences between two readings are meaningful.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_ms(long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace session_fake
