// Marks the functions the runtime's executable exports by name to the
// plugin libraries loaded into its process. C linkage, so that plugins
// written in C find them under their plain names.
#pragma once

#if defined(_WIN32)
#define TESSARIN_N64_RUNTIME_EXPORT __declspec(dllexport)
#else
#define TESSARIN_N64_RUNTIME_EXPORT __attribute__((visibility("default")))
#endif
