#include "platform/display.h"

namespace platform {

display_metrics display_metrics_at(int, int) { return display_metrics{}; }

}  // namespace platform
