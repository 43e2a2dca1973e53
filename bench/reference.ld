/* The timer yardstick: code and data from offset 0 of one segment. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(ref_timer_handler)
SECTIONS {
  . = 0;
  .text : { *(.text .text.*) *(.data .data.*) *(.rodata .rodata.*) }
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) }
}
