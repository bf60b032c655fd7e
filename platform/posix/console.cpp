#include "platform/console.h"

namespace platform {

void console_attach_parent() {}

}  // namespace platform
