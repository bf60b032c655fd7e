/* The program: loaded by the boot code at the header's entry point. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
  . = 0x80000400;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(16);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /* 4 MiB of RDRAM; the stack grows down from its end. */
  __stack_top = 0x80400000;
  ASSERT(__bss_end <= 0x803F0000, "program and data reach into the stack")
  ASSERT(SIZEOF(.text) + SIZEOF(.rodata) + SIZEOF(.data) <= 0xFF000, "program larger than the cart")

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.eh_frame*) *(.mdebug*) }
}
