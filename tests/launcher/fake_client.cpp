// Stands in for the client the launcher starts. It writes what it was
// started with to "client_report.txt" beside itself, as UTF-8 "key=value"
// lines: the raw command line (where the system has one) or every argument,
// the working folder, and the environment variables the launcher sets
// ("unset=NAME" for one that is missing). Then it exits with
// TESSARIN_TEST_CLIENT_EXIT (0 when unset). When TESSARIN_TEST_CLIENT_HOLD
// names a file, it first waits up to 60 s for that file to appear.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/launcher_os.h"

namespace fs = std::filesystem;
using platform::native_char;

namespace {

std::string to_utf8(const native_char *text) {
  if constexpr (sizeof(native_char) == 1) {
    return std::string(reinterpret_cast<const char *>(text));
  } else {
    std::string out;
    for (const native_char *p = text; *p != 0; ++p) {
      std::uint32_t code = static_cast<std::uint32_t>(*p);
      const std::uint32_t next = static_cast<std::uint32_t>(p[1]);
      if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        ++p;
      }
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    return out;
  }
}

std::string utf8_of(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void report_variable(std::string &report, const native_char *name) {
  const std::size_t size = platform::native_environment_size(name);
  std::vector<native_char> value(size + 1);
  if (size == 0 || !platform::native_environment_get(name, value.data(), value.size())) {
    report += "unset=" + to_utf8(name) + "\n";
    return;
  }
  report += to_utf8(name) + "=" + to_utf8(value.data()) + "\n";
}

}  // namespace

int main(int argc, char **argv) {
  native_char own_path[4096];
  const std::size_t length = platform::native_module_path(own_path, 4096);
  if (length == 0 || length >= 4096) {
    return 90;
  }
  const fs::path folder = fs::path(own_path).parent_path();

  if (const char *hold = std::getenv("TESSARIN_TEST_CLIENT_HOLD"); hold != nullptr) {
    const std::uint64_t end = platform::ticks_ms() + 60000;
    while (!fs::exists(fs::path(hold)) && platform::ticks_ms() < end) {
      platform::sleep_ms(10);
    }
  }

  std::string report;
  if (const native_char *command_line = platform::native_command_line(); command_line != nullptr) {
    report += "command_line=" + to_utf8(command_line) + "\n";
  } else {
    for (int i = 0; i < argc; ++i) {
      report += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
    }
  }
  report += "cwd=" + utf8_of(fs::current_path()) + "\n";
  for (const native_char *name :
       {TESSARIN_NATIVE("PATH"), TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_DUAL_SERVER"),
        TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_FIXED_HOST_RUNTIME"),
        TESSARIN_NATIVE("TESSARIN_EMULATOR_GB_RUNTIME_MOBILE_RUNTIME"),
        TESSARIN_NATIVE("TESSARIN_EMULATOR_N64_RUNTIME_HOME"), TESSARIN_NATIVE("SSL_CERT_FILE")}) {
    report_variable(report, name);
  }

  // Written whole under another name first: the test reads it once it exists.
  const fs::path part = folder / "client_report.txt.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << report;
    if (!out.flush()) {
      return 91;
    }
  }
  std::error_code error;
  fs::rename(part, folder / "client_report.txt", error);
  if (error) {
    return 92;
  }
  const char *exit_code = std::getenv("TESSARIN_TEST_CLIENT_EXIT");
  return exit_code != nullptr ? std::atoi(exit_code) : 0;
}
