// Call recording and forced failures shared by the session fakes.
//
// FAKE_LOG=<file>: every call is appended to the file as one line, for
// example "ConfigSetParameter Core ScreenshotPath s:/x" or
// "Video PluginStartup Video core=ok"; a call made to fail ends in " -> fail".
//
// FAKE_FAIL=<entry>[,<entry>...]: an entry selects the calls whose line
// starts with it, followed by a blank or the end of the line, so
// "CoreDoCommand 1" selects ROM_OPEN but not "CoreDoCommand 15", and
// "ConfigOpenSection Core" not "ConfigOpenSection CoreEvents". An entry may
// end in "*N" (only the first N matching calls fail) or "@N" (only the N-th
// matching call fails); without either every matching call fails.
#pragma once

#include <cstdint>

namespace session_fake {

// Formats one call line, appends it to FAKE_LOG and tells whether FAKE_FAIL
// selects this call.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
bool record(const char *format, ...);

// Appends a line that reports what the fake did, not a call; never fails.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void note(const char *format, ...);

// The variable's value, or null when unset.
const char *env_text(const char *name);

// The variable read as a decimal number, or `fallback` when unset or not a
// number.
long env_number(const char *name, long fallback);

// Milliseconds of a steady clock.
std::int64_t now_ms();

// Sleeps the calling thread.
void sleep_ms(long milliseconds);

}  // namespace session_fake
