// Environment variables.
#pragma once

namespace platform {

// The value of an environment variable, or null when it is not set. The
// text belongs to the environment; copy it before changing the environment.
const char *environment_get(const char *name);

// Sets (or, with a null value, removes) a variable of this process's
// environment; false on failure.
bool environment_set(const char *name, const char *value);

}  // namespace platform
