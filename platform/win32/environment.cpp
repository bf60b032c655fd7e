#include "platform/environment.h"

#include <cstdlib>

namespace platform {

const char *env_get(const char *name) { return std::getenv(name); }

}  // namespace platform
