// Linked only into test builds of a program: arms the platform file layer's
// fault hook at start-up from TESSARIN_TEST_FILE_FAULT ("kill:K" ends the
// process at the K-th counted file operation, "no_space:K" fails that and
// every later write as a full disk would), so a test can strike a whole
// program at any of its file operations.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/file.h"

namespace {

const bool armed = [] {
  const char *spec = platform::environment_get("TESSARIN_TEST_FILE_FAULT");
  if (spec == nullptr) return false;
  platform::file_fault mode = platform::file_fault::none;
  const char *number = nullptr;
  if (std::strncmp(spec, "kill:", 5) == 0) {
    mode = platform::file_fault::kill;
    number = spec + 5;
  } else if (std::strncmp(spec, "no_space:", 9) == 0) {
    mode = platform::file_fault::no_space;
    number = spec + 9;
  } else {
    return false;
  }
  char *end = nullptr;
  const unsigned long long at = std::strtoull(number, &end, 10);
  if (end == number || *end != '\0' || at == 0) return false;
  platform::file_fault_arm(mode, static_cast<std::uint64_t>(at));
  return true;
}();

}  // namespace
