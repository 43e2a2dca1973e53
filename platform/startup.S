# Process start-up of KORVE.COM: 8086 code up to the processor decision, so
# that an 8086 or a 286 gets its warning instead of an instruction it lacks.
# In:  DOS's .COM entry state: CS = DS = ES = SS = the program segment prefix.
# Out: does not return. First the stack is sized from stack_length: a value
#      below MIN_STACK_LENGTH is raised to it and the stack gets (value / 16)
#      + 1 paragraphs after .bss. Before anything is written outside the
#      loaded image, the paragraphs that the start-up needs, from the program
#      segment prefix to the top of that stack, are compared with the memory
#      block DOS gave it (PSP offset 02h holds the segment just past it):
#      - the block is too small: text 14 (SMALL_BLOCK) on a stack inside the prefix (DOS may
#        have put SP past the block), then a normal end with SMALL_BLOCK_STATUS;
#        nothing hooked, nothing programmed, nothing written past the block;
#      - it fits: DS = ES = SS = the data segment (resident_block's), the
#        stack's size in bytes stored back, .bss zeroed, the two text pointers
#        of the block carrying that segment. Then processor_class decides:
#        - below the 386: the processor warning (texts 1-3), then a normal end with BELOW_386_STATUS,
#          nothing hooked, nothing programmed (every resident handler is 386
#          code, and the first interrupt after a hook would hang the machine);
#        - a 386 or later: the upper half of ESP cleared for compiled code and
#          process_start called with a 32-bit call.
# Uses: processor_class, console_init, console_write (8086 code, whose
#       variables lie in the loaded image).
        .code16
#include "asm_offsets.inc"
#include "zero_bss.inc"
#undef i386                                     /* the preprocessor's own, not the .arch name */
        .arch   i8086
        .section .startup, "ax"
        .globl  _start
_start:
        movw    %cs, %ax
        addw    $data_paragraph, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:resident_data_segment
        movw    resident_block + BLOCK_STACK_LENGTH, %bx
        cmpw    $MIN_STACK_LENGTH, %bx
        jae     1f
        movw    $MIN_STACK_LENGTH, %bx
1:      movb    $4, %cl
        shrw    %cl, %bx
        incw    %bx
        movw    %cs, %dx
        addw    $stack_paragraph, %dx
        jc      .Lsmall_block
        addw    %bx, %dx                        # DX = the segment just past the stack's top
        jc      .Lsmall_block
        cmpw    %cs:PSP_BLOCK_END, %dx
        ja      .Lsmall_block
        shlw    %cl, %bx
        movw    %bx, resident_block + BLOCK_STACK_LENGTH
        addw    $stack_base, %bx
        movw    %ds, %ax
        movw    %ax, %ss                        # interrupts wait for the next instruction
        movw    %bx, %sp
        ZERO_BSS
        movw    %ds, resident_block + BLOCK_SIGNATURE_SEGMENT
        movw    %ds, resident_block + BLOCK_IDENT_SEGMENT
        call    processor_class
        cmpw    $PROCESSOR_THRESHOLD, %ax
        jl      .Lbelow_386

        .arch   i386
        movzwl  %sp, %esp
        calll   process_start

        .arch   i8086
.Lbelow_386:
        call    console_init
        movw    $console_texts + CONSOLE_TEXT_CPU_RULE_TOP, %si
        call    console_write
        movw    $console_texts + CONSOLE_TEXT_CPU_WARNING, %si
        call    console_write
        movw    $console_texts + CONSOLE_TEXT_CPU_RULE_BOTTOM, %si
        call    console_write
        movw    $0x4C00 + BELOW_386_STATUS, %ax
        int     $0x21

.Lsmall_block:
        movw    %cs, %ax
        movw    %ax, %ss
        movw    $SMALL_BLOCK_STACK_TOP, %sp
        cld
        call    console_init
        movw    $console_texts + CONSOLE_TEXT_SMALL_BLOCK, %si
        call    console_write
        movw    $0x4C00 + SMALL_BLOCK_STATUS, %ax
        int     $0x21
        .type   _start, @function
        .size   _start, . - _start
