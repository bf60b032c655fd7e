/* Addresses and bits of the console's hardware the ROM uses, from the
 * public documentation of the N64. Usable from assembly and C. */
#ifndef TESSARIN_TPAK_HARDWARE_H
#define TESSARIN_TPAK_HARDWARE_H

/* Cart ROM, uncached, and where the program sits in it. */
#define CART_BASE_UNCACHED 0xB0000000
#define CART_PROGRAM_PHYSICAL 0x10001000
/* The whole cart after the boot area (the ROM is 1 MiB). */
#define PROGRAM_COPY_BYTES 0x000FF000

/* Peripheral interface (cart DMA). */
#define PI_BASE 0xA4600000
#define PI_DRAM_ADDR_OFFSET 0x00
#define PI_CART_ADDR_OFFSET 0x04
#define PI_WR_LEN_OFFSET 0x0C
#define PI_STATUS_OFFSET 0x10
#define PI_STATUS_BUSY 0x3
#define PI_STATUS_CLEAR_INTERRUPT 0x2

#ifndef __ASSEMBLER__
#include <stdint.h>

#define HW_REG(address) (*(volatile uint32_t *)(address))

/* RSP: data memory (the task header sits at its end) and status. */
#define SP_DMEM 0xA4000000u
#define SP_TASK_HEADER (SP_DMEM + 0xFC0u)
#define SP_STATUS HW_REG(0xA4040010u)
#define SP_STATUS_HALT 0x0001u
#define SP_WRITE_CLEAR_HALT 0x0001u
#define SP_WRITE_CLEAR_BROKE 0x0004u
#define SP_WRITE_CLEAR_INTERRUPT 0x0008u
#define SP_WRITE_SET_INTERRUPT_ON_BREAK 0x0100u

/* MIPS interface: pending interrupts and their mask. */
#define MI_INTR HW_REG(0xA4300008u)
#define MI_INTR_MASK HW_REG(0xA430000Cu)
#define MI_INTR_VI 0x08u
#define MI_MASK_CLEAR_ALL 0x0555u
#define MI_MASK_SET_VI 0x0080u

/* Video interface. */
#define VI_STATUS HW_REG(0xA4400000u)
#define VI_ORIGIN HW_REG(0xA4400004u)
#define VI_WIDTH HW_REG(0xA4400008u)
#define VI_V_INTR HW_REG(0xA440000Cu)
#define VI_CURRENT HW_REG(0xA4400010u)
#define VI_BURST HW_REG(0xA4400014u)
#define VI_V_SYNC HW_REG(0xA4400018u)
#define VI_H_SYNC HW_REG(0xA440001Cu)
#define VI_LEAP HW_REG(0xA4400020u)
#define VI_H_START HW_REG(0xA4400024u)
#define VI_V_START HW_REG(0xA4400028u)
#define VI_V_BURST HW_REG(0xA440002Cu)
#define VI_X_SCALE HW_REG(0xA4400030u)
#define VI_Y_SCALE HW_REG(0xA4400034u)

/* Serial interface: 64-byte DMA between RDRAM and the PIF's RAM. */
#define SI_DRAM_ADDR HW_REG(0xA4800000u)
#define SI_PIF_ADDR_RD64B HW_REG(0xA4800004u)
#define SI_PIF_ADDR_WR64B HW_REG(0xA4800010u)
#define SI_STATUS HW_REG(0xA4800018u)
#define SI_STATUS_BUSY 0x3u
#define PIF_RAM_PHYSICAL 0x1FC007C0u

/* CP0 Cause: exception code bits and the RCP interrupt line (IP2). */
#define CAUSE_EXCEPTION_CODE 0x7Cu
#define STATUS_IE 0x0001u
#define STATUS_IM_RCP 0x0400u

static inline uint32_t physical(const volatile void *p) { return (uint32_t)(uintptr_t)p & 0x1FFFFFFFu; }

static inline volatile void *uncached(const volatile void *p) {
  return (volatile void *)(uintptr_t)(physical(p) | 0xA0000000u);
}
#endif

#endif
