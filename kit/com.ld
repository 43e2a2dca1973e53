/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* Client .COM: one segment (CS = DS = ES = SS = the program segment prefix),
   image from 100h, .bss after the image (zeroed by crt0.s), DOS's stack at
   the top. The C++ constructors' table lies between init_array_start and
   init_array_end, where crt0.s calls them before main. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
/* Code and data in two ELF segments, so that ld sees none both writable and
   executable; the .COM is the image from 100h all the same. */
PHDRS { code PT_LOAD FLAGS(5); data PT_LOAD FLAGS(6); }
SECTIONS {
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) } :code
  .rodata : { *(.rodata .rodata.*) } :code
  .init_array : {
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    init_array_end = .;
  }
  .data : { *(.data .data.*) } :data
  .bss (NOLOAD) : { bss_start = .; *(.bss .bss.*) *(COMMON) bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) }
}
ASSERT(bss_end <= 0xF000,
       "client image and .bss must leave room for the stack")
