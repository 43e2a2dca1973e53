/* KORVE.COM memory layout.
 *
 * Code runs with CS = the program segment prefix, from offset 100h; the
 * resident handlers' code comes first, the transient installer after it.
 * Data lives in a segment of its own that starts at the first paragraph
 * after the code: resident_block is at offset 0 of that segment, so the
 * segment that the compiled code reaches its globals through (DS) is the
 * block's segment, the one that the service functions hand to clients.
 * The block's console texts, the other data, .bss and the start-up stack
 * follow in that segment. Everything lies inside the resident paragraphs.
 */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

INCLUDE asm_offsets.ld   /* RESIDENT_PARAGRAPHS, MIN_STACK_LENGTH, ... (generated) */
/* The smallest start-up stack: MIN_STACK_LENGTH / 16 + 1 paragraphs. */
MIN_STACK_BYTES = (MIN_STACK_LENGTH / 16 + 1) * 16;

SECTIONS {
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    resident_code_start = .;
    *(.text.resident .text.resident.*)
    */resident/*.o(.text .text.*)
    resident_code_end = .;
    *(.text .text.*)
  }
  . = ALIGN(16);
  data_load = .;
  data_paragraph = data_load >> 4;

  .data 0 : AT(data_load) {
    KEEP(*(.resident_block))
    KEEP(*(.resident_texts))
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  .bss (NOLOAD) : {
    bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    bss_end = .;
  }
  stack_base = ALIGN(bss_end, 16);
  /* Paragraphs from the program segment prefix to the stack's first: the
     start-up adds the stack's own to compare with its memory block. */
  stack_paragraph = data_paragraph + (stack_base >> 4);
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) }
}

ASSERT(resident_block == 0, "resident_block must start its segment")
ASSERT(console_texts == 0x5E, "console texts must follow the block at +5Eh")
ASSERT(data_load + stack_base + MIN_STACK_BYTES <= RESIDENT_PARAGRAPHS * 16,
       "image, block, texts and stack must fit in the resident paragraphs")
