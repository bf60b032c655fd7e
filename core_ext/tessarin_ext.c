/* Tessarin extension of the Mupen64Plus core.
 *
 * Copyright (C) 2025 The Tessarin developers
 *
 * This program is free software; you can redistribute it and/or modify it
 * under the terms of the GNU General Public License as published by the Free
 * Software Foundation; either version 2 of the License, or (at your option)
 * any later version. See the LICENSE file of the Tessarin project. */
#include <SDL.h>
#include <stdio.h>
#include <string.h>

/* Set before the API headers so they declare the core's functions, such as ConfigGetParameter, as
   direct prototypes. */
#define M64P_CORE_PROTOTYPES 1
#include "api/callbacks.h"
#include "api/m64p_config.h"
#include "main/main.h"
#include "main/sdl_key_converter.h"
#include "plugin/plugin.h"
#include "tessarin_ext.h"
#include "tpak_memory.h"

#define SCREENSHOT_CAPTURED 12

/* One cart per controller slot; an all-zero entry is not held, so held_cart sends the core its own
   RAM and clock for it. */
static struct tessarin_tpak_cart l_carts[TESSARIN_TPAK_SLOTS];
/* Stays 1 until tessarin_ext_run_starting reads the setting. */
static int l_local_four_ports = 1;

static void forget_block(void)
{
    memset(l_carts, 0, sizeof(l_carts));
}

EXPORT m64p_error CALL TessarinSetTransferPakMemory(int enable, void* slots, int count)
{
    const struct tessarin_tpak_record* records = (const struct tessarin_tpak_record*)slots;
    m64p_error checked;
    int i;

    /* Checked before anything else, so even enable 0 cannot drop the block during a run. */
    if (g_EmulatorRunning)
        return M64ERR_INVALID_STATE;
    if (!enable) {
        forget_block();
        return M64ERR_SUCCESS;
    }
    checked = tessarin_tpak_check(records, count);
    if (checked != M64ERR_SUCCESS)
        return checked;
    /* Clearing first leaves slots from count to TESSARIN_TPAK_SLOTS - 1 not held, so a shorter
       block cannot leave carts of the previous one behind. */
    forget_block();
    for (i = 0; i < count; ++i) {
        /* A null clock function makes the cart's clock read the wall clock; the cart keeps the
           record's RAM pointer, not a copy. */
        tessarin_tpak_cart_from_record(&l_carts[i], &records[i], NULL);
        if (l_carts[i].held) {
            DebugMessage(M64MSG_INFO, "Transfer Pak %d: cart RAM of %u bytes held in memory%s", i + 1,
                         (unsigned)l_carts[i].ram_size, l_carts[i].has_clock ? ", clock from its trailer" : "");
        }
    }
    return M64ERR_SUCCESS;
}

void tessarin_ext_shutdown(void)
{
    forget_block();
}

struct section_search
{
    const char* name;
    int found;
};

/* Called for each section name ConfigListSections reports; only an exact match sets found. */
static void match_section(void* context, const char* name)
{
    struct section_search* search = (struct section_search*)context;
    if (strcmp(name, search->name) == 0)
        search->found = 1;
}

/* A boolean of the configuration, or `fallback` when it is not there. A
 * missing section is looked for, not opened: opening makes it, and the
 * configuration file of a front end that never wrote it would gain it. */
static int config_bool(const char* section_name, const char* name, int fallback)
{
    struct section_search search = { section_name, 0 };
    m64p_handle section = NULL;
    int value = 0;

    /* Each step runs only when the one before succeeded; a failed listing, an absent section or a
       parameter that cannot be read all give fallback. */
    if (ConfigListSections(&search, match_section) != M64ERR_SUCCESS || !search.found ||
        ConfigOpenSection(section_name, &section) != M64ERR_SUCCESS ||
        ConfigGetParameter(section, name, M64TYPE_BOOL, &value, sizeof(value)) != M64ERR_SUCCESS)
        return fallback;
    return value != 0;
}

/* A string of the "Core" section, or "" when it is not there. */
static void core_string(const char* name, char* buffer, int size)
{
    /* Cleared both before and after the lookup so that a failed lookup never leaves partial text
       behind. */
    buffer[0] = '\0';
    if (ConfigGetParameter(g_CoreConfig, name, M64TYPE_STRING, buffer, size) != M64ERR_SUCCESS)
        buffer[0] = '\0';
}

void tessarin_ext_run_starting(void)
{
    l_local_four_ports = config_bool("TessarinRuntime", "LocalFourPorts", 1);
}

int tessarin_ext_offer_transfer_pak(int database_offers)
{
    int i;
    int offer = database_offers;

    for (i = 0; i < NUM_CONTROLLER; ++i) {
        /* Controllers with RawData set are skipped; any other controller whose plugin is the
           Transfer Pak turns the offer on, whatever the database says. */
        if (!Controls[i].RawData && Controls[i].Plugin == PLUGIN_TRANSFER_PAK) {
            if (!database_offers) {
                DebugMessage(M64MSG_INFO,
                             "Game controller %d asks for a Transfer Pak: offered although the ROM database lists none",
                             i);
            }
            offer = 1;
        }
    }
    return offer;
}

static struct tessarin_tpak_cart* held_cart(int control_id)
{
    if (control_id < 0 || control_id >= TESSARIN_TPAK_SLOTS || !l_carts[control_id].held)
        return NULL;
    return &l_carts[control_id];
}

int tessarin_ext_gb_ram(int control_id, size_t ram_size, void** storage,
                        const struct storage_backend_interface** istorage)
{
    struct tessarin_tpak_cart* cart = held_cart(control_id);

    if (cart == NULL)
        return 0;
    if (tessarin_tpak_cart_ram(cart, ram_size, storage, istorage) != 0) {
        DebugMessage(M64MSG_ERROR, "Transfer Pak %d: the cart needs %u bytes of RAM, memory holds %u", control_id + 1,
                     (unsigned)ram_size, (unsigned)cart->ram_size);
        return 1;
    }
    DebugMessage(M64MSG_INFO, "GB Loader RAM: held in memory - %u", (unsigned)cart->ram_size);
    return 1;
}

void tessarin_ext_gb_clock(int control_id, void* core_clock, const struct clock_backend_interface* core_iclock,
                           void** clock, const struct clock_backend_interface** iclock)
{
    struct tessarin_tpak_cart* cart = held_cart(control_id);

    if (cart == NULL) {
        *clock = core_clock;
        *iclock = core_iclock;
        return;
    }
    /* A held cart without a clock also gets the core's clock from tessarin_tpak_cart_clock. */
    tessarin_tpak_cart_clock(cart, core_clock, core_iclock, clock, iclock);
}

int tessarin_ext_hotkey_scancode(m64p_handle events, const char* mapping)
{
    static const char mapping_prefix[] = "Kbd Mapping ";
    char name[64];
    int scancode = 0;

    /* All four must hold in order: the prefix matches, the derived name fits in 64 bytes without
       truncation, the integer parameter exists, and it lies strictly between SDL_SCANCODE_UNKNOWN
       and SDL_NUM_SCANCODES. For "Kbd Mapping Stop" the name looked up is "Kbd Scancode Stop". */
    if (strncmp(mapping, mapping_prefix, sizeof(mapping_prefix) - 1) == 0 &&
        snprintf(name, sizeof(name), "Kbd Scancode %s", mapping + sizeof(mapping_prefix) - 1) < (int)sizeof(name) &&
        ConfigGetParameter(events, name, M64TYPE_INT, &scancode, sizeof(scancode)) == M64ERR_SUCCESS &&
        scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES)
        return scancode;
    return sdl_keysym2native((uint16_t)ConfigGetParamInt(events, mapping));
}

int tessarin_ext_joystick_hotkeys(void)
{
    return l_local_four_ports;
}

const char* tessarin_ext_screenshot_tag(void)
{
    /* One static buffer: each call overwrites it, and the returned pointer reads the latest tag.
       The longest tag, "-room-host", is 10 characters. */
    static char tag[TESSARIN_EXT_SCREENSHOT_TAG_MAX + 1];
    char mode[32];
    char role[32];

    core_string("Tessarin Screenshot Mode", mode, (int)sizeof(mode));
    core_string("Tessarin Screenshot Role", role, (int)sizeof(role));
    /* Any mode or role other than these exact strings, including an unset one read as "", adds
       nothing. */
    snprintf(tag, sizeof(tag), "%s%s", strcmp(mode, "n64_room") == 0 ? "-room" : "",
             strcmp(role, "host") == 0 ? "-host" : "");
    return tag;
}

void tessarin_ext_screenshot_taken(int saved)
{
    /* Any nonzero saved is reported as 1. */
    StateChanged((m64p_core_param)SCREENSHOT_CAPTURED, saved ? 1 : 0);
}
