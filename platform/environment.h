// Environment variables of the calling process.
#pragma once

namespace platform {

// The variable's value, or null when it is not set. The text stays valid
// until the environment changes.
const char *env_get(const char *name);

}  // namespace platform
