// How the core stand-in reaches the real core for the entry points it does
// not define itself.
#pragma once

#include "platform/dynlib.h"

// The real core, loaded on first use (null when it cannot be loaded).
platform::dynlib_handle standin_real_core_handle();

// Forgets every entry point resolved into the real core, before it is
// freed: the next call resolves it again. On Linux the Debian core is this
// library's dependency and nothing is resolved by the stand-in.
void standin_core_forwards_forget();
