/* Tessarin extension of the Mupen64Plus core: what the core's own files call
 * (through mupen64plus-core.patch) and the entry point front ends call.
 *
 * Copyright (C) 2025 The Tessarin developers
 *
 * This program is free software; you can redistribute it and/or modify it
 * under the terms of the GNU General Public License as published by the Free
 * Software Foundation; either version 2 of the License, or (at your option)
 * any later version. See the LICENSE file of the Tessarin project. */
#ifndef TESSARIN_EXT_H
#define TESSARIN_EXT_H

#include <stddef.h>

#include "api/m64p_types.h"

struct clock_backend_interface;
struct storage_backend_interface;

/* The entry point: `count` records (tpak_memory.h) for controllers 1 to
 * count. The RAM they point to stays at its address until the block is
 * dropped. Every record with a RAM image or a clock is a cart whose RAM the
 * core reads and writes there, never in a file, and whose MBC3 clock starts
 * from the record's trailer. enable 0 drops the block, as CoreShutdown does.
 * The block changes only while no ROM runs (M64ERR_INVALID_STATE); a bad
 * block (tessarin_tpak_check) leaves the previous one in force. */
EXPORT m64p_error CALL TessarinSetTransferPakMemory(int enable, void* slots, int count);

/* CoreShutdown: the block is dropped. */
void tessarin_ext_shutdown(void);

/* Start of a run: reads the settings the run goes by ("TessarinRuntime"/
 * "LocalFourPorts"). */
void tessarin_ext_run_starting(void);

/* Whether the Transfer Pak is offered to the game: when the ROM database
 * offers it, and also when a controller's input settings ask for one. */
int tessarin_ext_offer_transfer_pak(int database_offers);

/* The RAM of controller `control_id`'s cart: 1 when the block holds that
 * cart, with `storage` and `istorage` set to the memory (left null when the
 * block's RAM is not `ram_size` bytes: the cart then gets no RAM, and no file
 * stands in); 0 when the core's own way applies. */
int tessarin_ext_gb_ram(int control_id, size_t ram_size, void** storage,
                        const struct storage_backend_interface** istorage);

/* The clock of controller `control_id`'s cart: the trailer's when the block
 * holds that cart, else the core's (`core_clock`, `core_iclock`). */
void tessarin_ext_gb_clock(int control_id, void* core_clock, const struct clock_backend_interface* core_iclock,
                           void** clock, const struct clock_backend_interface** iclock);

/* The SDL2 scancode of the "CoreEvents" key parameter `mapping` ("Kbd
 * Mapping <name>"): "Kbd Scancode <name>" when set and not 0, else the SDL
 * 1.2 key symbol of `mapping` converted to a scancode. */
int tessarin_ext_hotkey_scancode(m64p_handle events, const char* mapping);

/* Whether joystick events may drive the core's hotkeys: not when
 * "LocalFourPorts" is false (the controllers are driven from elsewhere). */
int tessarin_ext_joystick_hotkeys(void);

/* What the screenshot's file name carries after the ROM name: "-room" in
 * mode "n64_room", "-host" for role "host"; empty otherwise. At most
 * TESSARIN_EXT_SCREENSHOT_TAG_MAX characters. */
#define TESSARIN_EXT_SCREENSHOT_TAG_MAX 16
const char* tessarin_ext_screenshot_tag(void);

/* A screenshot request settled: reported through the state callback as
 * parameter 12 (M64CORE_SCREENSHOT_CAPTURED of later cores), 1 saved, 0 not. */
void tessarin_ext_screenshot_taken(int saved);

#endif
