// Game Boy cart catalog for the Transfer Pak slots, and slot preparation.
#pragma once

struct tessarin_n64_runtime_cart_catalog {
  char rom_paths[128][1024];   // root + "/" + file name
  char save_paths[128][1024];  // the save found for the ROM, or empty
  unsigned count;
};

// Rebuilds the catalog from "roms" and then from "$GB_RUNTIME_ROOT/roms"
// (or "../gb/roms" when that variable is unset or empty).
void tessarin_n64_runtime_cart_catalog_scan(tessarin_n64_runtime_cart_catalog *catalog);

// 0-based index of the entry whose ROM path equals `path` byte for byte,
// or -1.
int tessarin_n64_runtime_cart_catalog_find(const tessarin_n64_runtime_cart_catalog *catalog, const char *path);

// Name shown for 1-based cart index: the ROM path after its last "/";
// "OFF" for 0, an index above count or a missing catalog.
const char *tessarin_n64_runtime_cart_name(const tessarin_n64_runtime_cart_catalog *catalog, unsigned index);

// Copies cart `index` (1-based; 0 takes the cart out) into slot 1..4 of
// `directory` as slotN.gbc, slotN.sav and slotN.source, each written to a
// ".prepare" sibling and renamed into place. 0 or -1.
int tessarin_n64_runtime_cart_prepare_slot(const tessarin_n64_runtime_cart_catalog *catalog, unsigned index,
                                           unsigned slot, const char *directory);
