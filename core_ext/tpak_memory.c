/* Tessarin extension of the Mupen64Plus core: Game Boy carts whose RAM and
 * clock the front end holds in memory.
 *
 * Copyright (C) 2025 The Tessarin developers
 *
 * This program is free software; you can redistribute it and/or modify it
 * under the terms of the GNU General Public License as published by the Free
 * Software Foundation; either version 2 of the License, or (at your option)
 * any later version. See the LICENSE file of the Tessarin project. */
#include "tpak_memory.h"

#include <string.h>

#define RTC_SECONDS 0
#define RTC_MINUTES 4
#define RTC_HOURS 8
#define RTC_DAYS_LOW 12
#define RTC_DAYS_HIGH 16
#define DAYS_HIGH_BIT8 0x01
#define DAYS_HIGH_HALT 0x40
#define DAYS_HIGH_CARRY 0x80

m64p_error tessarin_tpak_check(const struct tessarin_tpak_record* records, int count)
{
    int i;

    if (records == NULL)
        return M64ERR_INPUT_ASSERT;
    if (count < 1 || count > TESSARIN_TPAK_SLOTS)
        return M64ERR_INPUT_INVALID;
    for (i = 0; i < count; ++i) {
        if (records[i].has_rtc != 0 && records[i].has_rtc != 1)
            return M64ERR_INPUT_INVALID;
        if (records[i].ram != NULL && records[i].ram_size > TESSARIN_TPAK_RAM_MAX)
            return M64ERR_INPUT_INVALID;
        if (records[i].ram == NULL && records[i].has_rtc == 1 && records[i].ram_size != 0)
            return M64ERR_INPUT_INVALID;
    }
    return M64ERR_SUCCESS;
}

int64_t tessarin_tpak_trailer_seconds(const uint8_t rtc[48])
{
    const uint8_t days_high = rtc[RTC_DAYS_HIGH];
    int64_t days = rtc[RTC_DAYS_LOW] | ((days_high & DAYS_HIGH_BIT8) << 8);

    /* The core sets the carry when the count passes 511 days, so a carry
     * comes back as 512 days more. */
    if (days_high & DAYS_HIGH_CARRY)
        days += 512;
    return rtc[RTC_SECONDS] + 60 * (int64_t)rtc[RTC_MINUTES] + 3600 * (int64_t)rtc[RTC_HOURS] + 86400 * days;
}

int64_t tessarin_tpak_trailer_stamp(const uint8_t rtc[48])
{
    uint64_t stamp = 0;
    int i;

    for (i = 7; i >= 0; --i)
        stamp = (stamp << 8) | rtc[TESSARIN_TPAK_RTC_STAMP + i];
    return stamp > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)stamp;
}

static time_t wall_clock(void)
{
    return time(NULL);
}

void tessarin_tpak_cart_from_record(struct tessarin_tpak_cart* cart, const struct tessarin_tpak_record* record,
                                    time_t (*now)(void))
{
    memset(cart, 0, sizeof(*cart));
    if (record->ram == NULL && record->has_rtc != 1)
        return;
    cart->held = 1;
    cart->ram = record->ram;
    cart->ram_size = record->ram != NULL ? (size_t)record->ram_size : 0;
    cart->now = now != NULL ? now : wall_clock;
    if (record->has_rtc == 1) {
        const int64_t made = (int64_t)cart->now();
        const int64_t stamp = tessarin_tpak_trailer_stamp(record->rtc);
        cart->has_clock = 1;
        cart->clock_base = tessarin_tpak_trailer_seconds(record->rtc);
        cart->clock_stamp = (record->rtc[RTC_DAYS_HIGH] & DAYS_HIGH_HALT) || stamp > made ? made : stamp;
    }
}

int tessarin_tpak_cart_ram(struct tessarin_tpak_cart* cart, size_t ram_size, void** storage,
                           const struct storage_backend_interface** istorage)
{
    if (cart->ram == NULL || cart->ram_size != ram_size) {
        *storage = NULL;
        *istorage = NULL;
        return -1;
    }
    *storage = cart;
    *istorage = &g_itessarin_tpak_ram;
    return 0;
}

void tessarin_tpak_cart_clock(struct tessarin_tpak_cart* cart, void* core_clock,
                              const struct clock_backend_interface* core_iclock, void** clock,
                              const struct clock_backend_interface** iclock)
{
    if (cart->held && cart->has_clock) {
        *clock = cart;
        *iclock = &g_itessarin_tpak_clock;
        return;
    }
    *clock = core_clock;
    *iclock = core_iclock;
}

static uint8_t* ram_data(const void* storage)
{
    return ((const struct tessarin_tpak_cart*)storage)->ram;
}

static size_t ram_size(const void* storage)
{
    return ((const struct tessarin_tpak_cart*)storage)->ram_size;
}

static void ram_save(void* storage, size_t start, size_t size)
{
    /* The write is already in the front end's buffer; there is no file. */
    (void)storage;
    (void)start;
    (void)size;
}

const struct storage_backend_interface g_itessarin_tpak_ram = { ram_data, ram_size, ram_save };

static time_t clock_time(void* clock)
{
    const struct tessarin_tpak_cart* cart = (const struct tessarin_tpak_cart*)clock;
    const int64_t now = (int64_t)cart->now();
    /* A wall clock set back during the run holds the cart's clock still. */
    const int64_t passed = now > cart->clock_stamp ? now - cart->clock_stamp : 0;
    return (time_t)(cart->clock_base + passed);
}

const struct clock_backend_interface g_itessarin_tpak_clock = { clock_time };
