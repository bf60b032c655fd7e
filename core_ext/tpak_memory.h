/* Tessarin extension of the Mupen64Plus core: Game Boy carts whose RAM and
 * clock the front end holds in memory.
 *
 * Copyright (C) 2025 The Tessarin developers
 *
 * This program is free software; you can redistribute it and/or modify it
 * under the terms of the GNU General Public License as published by the Free
 * Software Foundation; either version 2 of the License, or (at your option)
 * any later version. See the LICENSE file of the Tessarin project.
 *
 * This part knows nothing of the rest of the core: it checks the front end's
 * records and serves one cart's RAM (a storage backend over the front end's
 * buffer) and clock (a clock backend seeded from the record's trailer). */
#ifndef TESSARIN_TPAK_MEMORY_H
#define TESSARIN_TPAK_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "api/m64p_types.h"
#include "backends/api/clock_backend.h"
#include "backends/api/storage_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carts the block may hold: one per controller. */
#define TESSARIN_TPAK_SLOTS 4

/* The largest Game Boy cart RAM (RAM size code 4). */
#define TESSARIN_TPAK_RAM_MAX 0x20000u

/* One slot as the front end lays it out (natural alignment, this order).
 * It holds a cart when it has a RAM image or a clock. */
struct tessarin_tpak_record
{
    uint8_t* ram;       /* the cart RAM image; null for a cart without RAM */
    uint64_t ram_size;  /* its size in bytes */
    uint8_t rtc[48];    /* MBC3 clock trailer, read when has_rtc is 1 */
    int32_t has_rtc;    /* 1 for a cart with a clock, else 0 */
};

/* The clock trailer: s, m, h, day low, day high, then their latched copies,
 * each a 32-bit little-endian field holding its value in the lowest byte,
 * then the 64-bit little-endian UNIX time it was written. */
#define TESSARIN_TPAK_RTC_STAMP 40

/* One cart served from memory. */
struct tessarin_tpak_cart
{
    int held;
    uint8_t* ram;
    size_t ram_size;
    int has_clock;
    /* The clock: the trailer's registers as a count of seconds, and the time
     * from which they run on, read against `now`. */
    int64_t clock_base;
    int64_t clock_stamp;
    time_t (*now)(void);
};

/* M64ERR_SUCCESS when `count` records at `records` can be served: a null
 * block is M64ERR_INPUT_ASSERT; a count outside 1..TESSARIN_TPAK_SLOTS, a
 * has_rtc other than 0 or 1, or a cart with more RAM than
 * TESSARIN_TPAK_RAM_MAX or with a RAM size but no RAM image is
 * M64ERR_INPUT_INVALID. */
m64p_error tessarin_tpak_check(const struct tessarin_tpak_record* records, int count);

/* The cart of one record (not held when the record holds none); its clock
 * reads `now` (the wall clock when null), from the moment the cart is made. */
void tessarin_tpak_cart_from_record(struct tessarin_tpak_cart* cart, const struct tessarin_tpak_record* record,
                                    time_t (*now)(void));

/* The cart's RAM for a cart whose header asks for `ram_size` bytes: 0 with
 * `storage` and `istorage` serving the front end's buffer; -1 with both null
 * when the buffer is not that size. */
int tessarin_tpak_cart_ram(struct tessarin_tpak_cart* cart, size_t ram_size, void** storage,
                           const struct storage_backend_interface** istorage);

/* The cart's clock: its trailer's when it has one, else the core's. */
void tessarin_tpak_cart_clock(struct tessarin_tpak_cart* cart, void* core_clock,
                              const struct clock_backend_interface* core_iclock, void** clock,
                              const struct clock_backend_interface** iclock);

/* The trailer's registers as seconds: s + 60 m + 3600 h + 86400 days, the
 * day counter's carry counting as 512 days more. */
int64_t tessarin_tpak_trailer_seconds(const uint8_t rtc[48]);

/* The trailer's time stamp. */
int64_t tessarin_tpak_trailer_stamp(const uint8_t rtc[48]);

/* The storage backend over a cart's RAM: writes land in the front end's
 * buffer; nothing is persisted anywhere else. */
extern const struct storage_backend_interface g_itessarin_tpak_ram;

/* The clock backend of a cart. The core's MBC3 clock starts from zero
 * registers and a last time of 0 at power-on, and adds whatever time passed
 * since on its first read; so this clock reads the trailer's registers (in
 * seconds) plus the time that passed since the trailer's stamp, and the
 * registers come out as the trailer left them, run on by the time the cart
 * spent outside. A clock halted in the trailer (day-high bit 6), or stamped
 * later than now, runs on from the moment the cart was made. */
extern const struct clock_backend_interface g_itessarin_tpak_clock;

#ifdef __cplusplus
}
#endif

#endif
