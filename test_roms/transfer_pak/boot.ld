/* The boot code: run from the RSP's data memory, where it is copied from
 * cart offset 0x40. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(boot)

SECTIONS
{
  . = 0xA4000040;
  .text : { *(.text.boot) *(.text .text.*) }
  ASSERT(SIZEOF(.text) <= 0xFC0, "boot code larger than 0xFC0 bytes")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data*) *(.bss*) }
}
