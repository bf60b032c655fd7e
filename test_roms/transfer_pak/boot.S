# Boot code at cart offset 0x40. The console's boot ROM (or an emulator's
# stand-in for it) copies it into the RSP's data memory and runs it there,
# uncached at 0xA4000040. It copies the program that follows at cart offset
# 0x1000 to the entry point named in the cart header and jumps to it.
#
# It does not initialise RDRAM or check the checksum: it is made for
# emulators, which boot with memory ready.

#include "hardware.h"

        .set    noreorder
        .set    noat
        .section .text.boot, "ax"
        .globl  boot
boot:
        lui     $t0, %hi(PI_BASE)

        # Wait for anything the PI may still be doing.
1:      lw      $t1, PI_STATUS_OFFSET($t0)
        andi    $t1, $t1, PI_STATUS_BUSY
        bnez    $t1, 1b
        nop

        # Entry point from the header; the same address, physical, is the
        # DMA target.
        lui     $t2, %hi(CART_BASE_UNCACHED)
        lw      $s0, 8($t2)
        lui     $t3, 0x1FFF
        ori     $t3, $t3, 0xFFFF
        and     $t4, $s0, $t3
        sw      $t4, PI_DRAM_ADDR_OFFSET($t0)
        lui     $t5, %hi(CART_PROGRAM_PHYSICAL)
        ori     $t5, $t5, %lo(CART_PROGRAM_PHYSICAL)
        sw      $t5, PI_CART_ADDR_OFFSET($t0)
        lui     $t6, %hi(PROGRAM_COPY_BYTES - 1)
        ori     $t6, $t6, %lo(PROGRAM_COPY_BYTES - 1)
        sw      $t6, PI_WR_LEN_OFFSET($t0)

2:      lw      $t1, PI_STATUS_OFFSET($t0)
        andi    $t1, $t1, PI_STATUS_BUSY
        bnez    $t1, 2b
        nop
        # Acknowledge the DMA's interrupt.
        li      $t1, PI_STATUS_CLEAR_INTERRUPT
        sw      $t1, PI_STATUS_OFFSET($t0)

        jr      $s0
        nop
