/* Client .COM: one segment (CS = DS = ES = SS = the program segment prefix),
   image from 100h, .bss after the image (zeroed by crt0), DOS's stack at the top. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : { bss_start = .; *(.bss .bss.*) *(COMMON) bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) }
}
ASSERT(bss_end <= 0xF000, "client image and .bss must leave room for the stack")
