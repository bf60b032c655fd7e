// A minimal front end for the stand-in tests: loads a Mupen64Plus core
// library, starts it with its configuration and data folders in a scratch
// folder, and gives plugins its handle, as the runtime does.
#pragma once

#include <string>

#include "m64p_common.h"
#include "m64p_config.h"
#include "m64p_frontend.h"
#include "m64p_types.h"
#include "platform/dynlib.h"

class core_host {
 public:
  core_host() = default;
  ~core_host();
  core_host(const core_host &) = delete;
  core_host &operator=(const core_host &) = delete;

  // Loads `library` and calls CoreStartup with "<root>/config" and
  // "<root>/data"; `state` (may be null) gets the state callbacks with
  // `state_context`. False with the reason in error().
  bool start(const std::string &library, const std::string &root, ptr_StateCallback state = nullptr,
             void *state_context = nullptr);

  // CoreShutdown and unload; also done by the destructor.
  void stop();

  // Opens `section` and sets one parameter; false on any failure.
  bool set_int(const char *section, const char *name, int value);
  bool set_bool(const char *section, const char *name, bool value);
  bool set_string(const char *section, const char *name, const char *value);
  // One parameter as the core holds it, or "<unreadable>".
  std::string get_string(const char *section, const char *name) const;
  // One integer parameter, or `fallback` when it cannot be read.
  int get_int(const char *section, const char *name, int fallback) const;

  platform::dynlib_handle handle() const { return handle_; }
  ptr_CoreDoCommand do_command() const { return do_command_; }
  const std::string &error() const { return error_; }
  // Every message of the core and its plugins, one per line.
  const std::string &messages() const { return messages_; }

 private:
  static void debug_message(void *context, int level, const char *message);
  bool set(const char *section, const char *name, m64p_type type, const void *value);

  platform::dynlib_handle handle_ = nullptr;
  ptr_CoreStartup startup_ = nullptr;
  ptr_CoreShutdown shutdown_ = nullptr;
  ptr_CoreDoCommand do_command_ = nullptr;
  ptr_ConfigOpenSection open_section_ = nullptr;
  ptr_ConfigSetParameter set_parameter_ = nullptr;
  ptr_ConfigGetParameter get_parameter_ = nullptr;
  bool started_ = false;
  std::string error_;
  std::string messages_;
};

// Resolves `name` in `handle` as a function pointer of type Function.
template <typename Function>
Function host_symbol(platform::dynlib_handle handle, const char *name) {
  return reinterpret_cast<Function>(platform::dynlib_symbol(handle, name));
}

// A plugin library started with a host's core handle, as the runtime starts
// its plugins; shut down and unloaded by stop() or the destructor.
class hosted_plugin {
 public:
  hosted_plugin() = default;
  ~hosted_plugin();
  hosted_plugin(const hosted_plugin &) = delete;
  hosted_plugin &operator=(const hosted_plugin &) = delete;

  // Loads `library`; false with the reason in error() when it cannot be
  // loaded or lacks PluginStartup or PluginShutdown.
  bool load(const std::string &library);
  // PluginStartup with the core's handle and `debug` (with `context`), or
  // none.
  m64p_error start(const core_host &host, ptr_DebugCallback debug = nullptr, void *context = nullptr);
  // PluginShutdown when started, then unloads; the shutdown's result.
  m64p_error stop();

  template <typename Function>
  Function symbol(const char *name) const {
    return host_symbol<Function>(handle_, name);
  }
  platform::dynlib_handle handle() const { return handle_; }
  const std::string &error() const { return error_; }

 private:
  platform::dynlib_handle handle_ = nullptr;
  ptr_PluginStartup startup_ = nullptr;
  ptr_PluginShutdown shutdown_ = nullptr;
  bool started_ = false;
  std::string error_;
};
