/*
 * Loads a Mupen64Plus core library and plugin libraries and drives them through their exported C
 * entry points. core_host::start resolves the six core functions, then calls CoreStartup with
 * itself as debug context, so every debug message is added to messages_. The configuration setters
 * and getters work only after a successful start. hosted_plugin::load resolves PluginStartup and
 * PluginShutdown, and start passes the core's library handle to the plugin. stop undoes both in
 * reverse: it shuts down only when started, then unloads.
 */
#include "tests/standins/core_host.h"

#include <filesystem>

namespace {

// Loads `library`; null with the reason in `error` when it cannot.
platform::dynlib_handle open_library(const std::string &library, std::string *error) {
  platform::dynlib_handle handle = platform::dynlib_open(library.c_str());
  if (handle == nullptr) {
    char reason[256];
    // Only a failed load writes `error`; the reason is cut to 255 characters.
    platform::dynlib_last_error(reason, sizeof reason);
    *error = "cannot load " + library + ": " + reason;
  }
  return handle;
}

}  // namespace

core_host::~core_host() { stop(); }

bool core_host::start(const std::string &library, const std::string &root, ptr_StateCallback state,
                      void *state_context) {
  const std::string config = root + "/config";
  const std::string data = root + "/data";
  // Failures to make the folders are ignored here; CoreStartup then decides whether the folders
  // will do.
  std::error_code ignored;
  std::filesystem::create_directories(config, ignored);
  std::filesystem::create_directories(data, ignored);
  handle_ = open_library(library, &error_);
  if (handle_ == nullptr) {
    return false;
  }
  startup_ = host_symbol<ptr_CoreStartup>(handle_, "CoreStartup");
  shutdown_ = host_symbol<ptr_CoreShutdown>(handle_, "CoreShutdown");
  do_command_ = host_symbol<ptr_CoreDoCommand>(handle_, "CoreDoCommand");
  open_section_ = host_symbol<ptr_ConfigOpenSection>(handle_, "ConfigOpenSection");
  set_parameter_ = host_symbol<ptr_ConfigSetParameter>(handle_, "ConfigSetParameter");
  get_parameter_ = host_symbol<ptr_ConfigGetParameter>(handle_, "ConfigGetParameter");
  // If any symbol is missing, the library stays loaded until stop or the destructor unloads it.
  if (startup_ == nullptr || shutdown_ == nullptr || do_command_ == nullptr || open_section_ == nullptr ||
      set_parameter_ == nullptr || get_parameter_ == nullptr) {
    error_ = library + " lacks part of the core API";
    return false;
  }
  // `this` goes in as the debug context, which is how debug_message finds messages_.
  const m64p_error result =
      startup_(0x20001, config.c_str(), data.c_str(), this, debug_message, state_context, state);
  if (result != M64ERR_SUCCESS) {
    error_ = "CoreStartup failed with " + std::to_string(static_cast<int>(result));
    return false;
  }
  // started_ is what allows shutdown in stop and every configuration call.
  started_ = true;
  return true;
}

void core_host::stop() {
  if (started_) {
    shutdown_();
    started_ = false;
  }
  platform::dynlib_close(handle_);
  handle_ = nullptr;
}

bool core_host::set(const char *section, const char *name, m64p_type type, const void *value) {
  m64p_handle handle = nullptr;
  // Short-circuits: nothing is opened before start succeeds, and a failed section open skips the
  // set.
  return started_ && open_section_(section, &handle) == M64ERR_SUCCESS &&
         set_parameter_(handle, name, type, value) == M64ERR_SUCCESS;
}

bool core_host::set_int(const char *section, const char *name, int value) {
  return set(section, name, M64TYPE_INT, &value);
}

bool core_host::set_bool(const char *section, const char *name, bool value) {
  // A bool parameter is passed as an int holding 0 or 1.
  const int flag = value ? 1 : 0;
  return set(section, name, M64TYPE_BOOL, &flag);
}

bool core_host::set_string(const char *section, const char *name, const char *value) {
  // A string parameter is passed as the character pointer itself, not its address.
  return set(section, name, M64TYPE_STRING, value);
}

std::string core_host::get_string(const char *section, const char *name) const {
  m64p_handle handle = nullptr;
  char value[512];
  if (!started_ || open_section_(section, &handle) != M64ERR_SUCCESS ||
      get_parameter_(handle, name, M64TYPE_STRING, value, static_cast<int>(sizeof value)) != M64ERR_SUCCESS) {
    return "<unreadable>";
  }
  return value;
}

int core_host::get_int(const char *section, const char *name, int fallback) const {
  m64p_handle handle = nullptr;
  int value = 0;
  if (!started_ || open_section_(section, &handle) != M64ERR_SUCCESS ||
      get_parameter_(handle, name, M64TYPE_INT, &value, static_cast<int>(sizeof value)) != M64ERR_SUCCESS) {
    return fallback;
  }
  return value;
}

void core_host::debug_message(void *context, int level, const char *message) {
  auto *host = static_cast<core_host *>(context);
  // A null message is recorded as empty; level 2 with "ok" appends "2: ok\n".
  host->messages_ += std::to_string(level) + ": " + (message != nullptr ? message : "") + "\n";
}

hosted_plugin::~hosted_plugin() { stop(); }

bool hosted_plugin::load(const std::string &library) {
  // Stopping first means loading again shuts down and unloads any plugin loaded before.
  stop();
  handle_ = open_library(library, &error_);
  if (handle_ == nullptr) {
    return false;
  }
  startup_ = symbol<ptr_PluginStartup>("PluginStartup");
  shutdown_ = symbol<ptr_PluginShutdown>("PluginShutdown");
  if (startup_ == nullptr || shutdown_ == nullptr) {
    error_ = library + " lacks PluginStartup or PluginShutdown";
    return false;
  }
  return true;
}

m64p_error hosted_plugin::start(const core_host &host, ptr_DebugCallback debug, void *context) {
  if (startup_ == nullptr) {
    return M64ERR_NOT_INIT;
  }
  const m64p_error result = startup_(host.handle(), context, debug);
  // started_ is set only on success, so stop calls PluginShutdown only for a plugin that started.
  started_ = result == M64ERR_SUCCESS;
  return result;
}

m64p_error hosted_plugin::stop() {
  m64p_error result = M64ERR_SUCCESS;
  if (started_) {
    result = shutdown_();
    started_ = false;
  }
  platform::dynlib_close(handle_);
  handle_ = nullptr;
  // Cleared so that start after stop returns M64ERR_NOT_INIT instead of calling into an unloaded
  // library.
  startup_ = nullptr;
  shutdown_ = nullptr;
  return result;
}
