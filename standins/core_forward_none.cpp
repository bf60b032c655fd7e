// Linux: the real core's entry points reach the front end through this
// library's dependency on it; none goes through the stand-in.
#include "standins/core_forward.h"

void standin_core_forwards_forget() {}
