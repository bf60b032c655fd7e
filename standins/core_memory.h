// Transfer Pak memory mode of the core stand-in: the slot records the
// runtime hands over, each ready slot's save held in an anonymous file that
// the core opens by path as the cart's RAM file, so nothing reaches a disk.
#pragma once

#include <cstddef>

#include "m64p_types.h"

// Takes the runtime's block: `count` slot records (1 to 4, slot N for
// controller N-1). Every slot whose record has a RAM image gets a fresh
// anonymous file holding the RAM image followed, when the cart has a clock,
// by its 48-byte clock trailer; files of an earlier block are closed.
// enable 0 drops the block. Errors: a null block (M64ERR_INPUT_ASSERT), a
// count outside 1..4 or an implausible record (M64ERR_INPUT_INVALID), a file
// that could not be made (M64ERR_SYSTEM_FAIL; the old block is dropped).
m64p_error standin_memory_set(int enable, const void *slots, int count);

// The checks of standin_memory_set on an enabled block: M64ERR_SUCCESS, or
// the error it returns for a null block, a bad count or record.
m64p_error standin_memory_check(const void *slots, int count);

// Closes every file and forgets the block.
void standin_memory_clear();

// The path that opens controller `controller`'s file, when memory mode
// holds a RAM image for it; false otherwise.
bool standin_memory_path(int controller, char *buffer, std::size_t size);

// The media loader's RAM callback as the core receives it: the runtime's
// own answer when it names a file, otherwise, for a slot held in memory, a
// newly allocated copy of the slot's anonymous file path (the runtime's
// string is freed). Uses the loader installed below.
char *standin_memory_gb_cart_ram(void *cb_data, int controller);

// Records the runtime's RAM callback that standin_memory_gb_cart_ram
// consults (null: none).
using standin_gb_cart_ram_fn = char *(*)(void *, int);
void standin_memory_set_runtime_ram(standin_gb_cart_ram_fn callback);
