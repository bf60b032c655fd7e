/*
 * Loads a Mupen64Plus core library and fills a record of its entry points by walking a table of
 * field offsets in step with the header's list of symbol names. It then checks the plugin type and
 * the API major versions the core reports. Every failure path writes a message to the given stream
 * and unloads the library, which leaves the record zeroed. After a successful load the record's
 * function pointers, name and versions may be read. The Transfer Pak extension is looked up
 * separately, on demand, and may be absent.
 */
#include "n64_runtime/core_api.h"

#include <cstddef>
#include <iterator>

namespace {

// Where each required symbol lands in the record, in resolution order.
constexpr std::size_t symbol_offsets[] = {
    offsetof(tessarin_n64_runtime_core, plugin_get_version),
    offsetof(tessarin_n64_runtime_core, core_get_api_versions),
    offsetof(tessarin_n64_runtime_core, core_error_message),
    offsetof(tessarin_n64_runtime_core, core_startup),
    offsetof(tessarin_n64_runtime_core, core_shutdown),
    offsetof(tessarin_n64_runtime_core, core_attach_plugin),
    offsetof(tessarin_n64_runtime_core, core_detach_plugin),
    offsetof(tessarin_n64_runtime_core, core_do_command),
    offsetof(tessarin_n64_runtime_core, config_open_section),
    offsetof(tessarin_n64_runtime_core, config_set_parameter),
    offsetof(tessarin_n64_runtime_core, config_save_file),
};
// The two tables are paired by index, so adding a symbol name without its offset, or an offset
// without its name, stops the build here.
static_assert(std::size(symbol_offsets) == std::size(tessarin_n64_runtime_core_symbol_names));

bool has_major(int version) {
  // Only the upper 16 bits are compared: 0x20105 masks to 0x20000 and passes, while 0x10000 or
  // 0x30000 fail. A negative version has its top bit set once cast, so it always fails.
  return (static_cast<unsigned>(version) & 0xFFFF0000u) == static_cast<unsigned>(tessarin_n64_runtime_core_api_major);
}

}  // namespace

int tessarin_n64_runtime_core_load(tessarin_n64_runtime_core *core, const char *path, std::FILE *err) {
  *core = tessarin_n64_runtime_core{};
  if (!tessarin_n64_runtime_dynlib_open(&core->lib, path)) {
    std::fprintf(err, "N64 Runtime: failed to load core %s: %s\n", path, tessarin_n64_runtime_dynlib_error());
    return 2;
  }
  for (std::size_t i = 0; i < std::size(symbol_offsets); ++i) {
    // Each slot is the address of one function-pointer field inside the record, and the size
    // passed is that of one function pointer, which the symbol lookup insists on.
    void *slot = reinterpret_cast<unsigned char *>(core) + symbol_offsets[i];
    if (!tessarin_n64_runtime_dynlib_symbol(&core->lib, tessarin_n64_runtime_core_symbol_names[i], slot,
                                            sizeof(ptr_CoreShutdown))) {
      std::fprintf(err, "N64 Runtime: missing core symbol %s: %s\n", tessarin_n64_runtime_core_symbol_names[i],
                   tessarin_n64_runtime_dynlib_error());
      tessarin_n64_runtime_core_unload(core);
      return 2;
    }
  }

  m64p_plugin_type type = M64PLUGIN_NULL;
  const char *name = nullptr;
  int capabilities = 0;
  // The core must answer successfully, call itself a core and report API major 2. Its name may
  // come back null.
  if (core->plugin_get_version(&type, &core->version, &core->api_version, &name, &capabilities) != M64ERR_SUCCESS ||
      type != M64PLUGIN_CORE || !has_major(core->api_version)) {
    std::fprintf(err, "N64 Runtime: incompatible Mupen64Plus core\n");
    tessarin_n64_runtime_core_unload(core);
    return 2;
  }
  core->name = name != nullptr ? name : "unknown";

  int debug_version = 0;
  int video_extension_version = 0;
  int extra_version = 0;
  if (core->core_get_api_versions(&core->config_api_version, &debug_version, &video_extension_version,
                                  &extra_version) != M64ERR_SUCCESS ||
      !has_major(core->config_api_version)) {
    std::fprintf(err, "N64 Runtime: incompatible Mupen64Plus configuration API\n");
    tessarin_n64_runtime_core_unload(core);
    return 2;
  }
  return 0;
}

void tessarin_n64_runtime_core_report(const tessarin_n64_runtime_core *core, const char *path, std::FILE *out) {
  // The version is packed as major, minor and patch in bits 16-23, 8-15 and 0-7, so 0x020501
  // prints 2.5.1.
  std::fprintf(out, "N64 Runtime: loaded core '%s' version %d.%d.%d from %s\n", core->name,
               (core->version >> 16) & 0xFF, (core->version >> 8) & 0xFF, core->version & 0xFF, path);
}

void tessarin_n64_runtime_core_unload(tessarin_n64_runtime_core *core) {
  tessarin_n64_runtime_dynlib_close(&core->lib);
  *core = tessarin_n64_runtime_core{};
}

const char *tessarin_n64_runtime_core_error_text(const tessarin_n64_runtime_core *core, m64p_error error) {
  // This also works on a record whose load failed, because core_error_message is then null and the
  // fixed text is returned.
  const char *text = core->core_error_message != nullptr ? core->core_error_message(error) : nullptr;
  return text != nullptr ? text : "unknown Mupen64Plus error";
}

ptr_TessarinSetTransferPakMemory tessarin_n64_runtime_core_transfer_pak_entry(const tessarin_n64_runtime_core *core) {
  ptr_TessarinSetTransferPakMemory entry = nullptr;
  // The symbol is not in the required list, so a core without it still loads and this returns
  // null.
  if (!tessarin_n64_runtime_dynlib_symbol(&core->lib, "TessarinSetTransferPakMemory", &entry, sizeof(entry))) {
    return nullptr;
  }
  return entry;
}
