#include "platform/environment.h"

#include <cstdlib>

namespace platform {

const char *environment_get(const char *name) { return std::getenv(name); }

bool environment_set(const char *name, const char *value) {
  return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

}  // namespace platform
