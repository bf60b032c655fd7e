#include "platform/environment.h"

#include <cstdlib>

namespace platform {

// The C runtime's copy of the environment, as getenv on Windows gives it.
const char *environment_get(const char *name) { return std::getenv(name); }

// An empty value removes the variable, as _putenv_s defines it.
bool environment_set(const char *name, const char *value) {
  return _putenv_s(name, value != nullptr ? value : "") == 0;
}

}  // namespace platform
