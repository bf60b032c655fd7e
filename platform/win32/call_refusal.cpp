#include "platform/call_refusal.h"

namespace platform {

// Windows has no per-process system-call filter to refuse calls with.
bool refuse_call(refused_call, int) { return false; }

}  // namespace platform
