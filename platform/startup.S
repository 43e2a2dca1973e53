# Process start-up of KORVE.COM.
# In:  DOS's .COM entry state: CS = DS = ES = SS = the program segment prefix.
# Out: does not return; calls process_start with
#      DS = ES = SS = the data segment (resident_block's), .bss zeroed, the
#      two text pointers of the block carrying that segment, and the stack
#      sized from stack_length: a value below 512 is raised to 512, the stack
#      gets (value / 16) + 1 paragraphs after .bss, and its size in bytes is
#      stored back. This runs before any C++ can have a stack of its own.
        .code16
#include "asm_offsets.inc"
        .section .startup, "ax"
        .globl  _start
_start:
        movw    %cs, %ax
        addw    $data_paragraph, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %cs:resident_data_segment
        cld
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %ds, resident_block + BLOCK_SIGNATURE_SEGMENT
        movw    %ds, resident_block + BLOCK_IDENT_SEGMENT
        movw    resident_block + BLOCK_STACK_LENGTH, %bx
        cmpw    $512, %bx
        jae     1f
        movw    $512, %bx
1:      shrw    $4, %bx
        incw    %bx
        shlw    $4, %bx
        movw    %bx, resident_block + BLOCK_STACK_LENGTH
        addw    $stack_base, %bx
        movw    %ds, %ax
        movw    %ax, %ss                        # interrupts wait for the next instruction
        movzwl  %bx, %esp
        calll   process_start
