#include "platform/environment.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// UTF-8 copies of the values read, one per name, so that a value with
// characters outside the ANSI code page reads whole.
std::mutex g_values_lock;
std::map<std::string, std::string> g_values;

}  // namespace

const char *environment_get(const char *name) {
  std::wstring wide_name;
  if (!win32::widen(name, &wide_name)) {
    return nullptr;
  }
  const wchar_t *wide_value = _wgetenv(wide_name.c_str());
  std::string value;
  if (wide_value == nullptr || !win32::narrow(wide_value, &value)) {
    return nullptr;
  }
  const std::lock_guard<std::mutex> hold(g_values_lock);
  std::string &stored = g_values[name];
  if (stored != value) {
    stored = std::move(value);
  }
  return stored.c_str();
}

// An empty value removes the variable, as _wputenv_s defines it.
bool environment_set(const char *name, const char *value) {
  std::wstring wide_name;
  std::wstring wide_value;
  return win32::widen(name, &wide_name) && win32::widen(value != nullptr ? value : "", &wide_value) &&
         _wputenv_s(wide_name.c_str(), wide_value.c_str()) == 0;
}

}  // namespace platform
