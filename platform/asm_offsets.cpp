// Compiled with -S only: turns offsets of interrupt_frame and of the state
// block into .equ lines for the assembly, so it never hard-codes a number of
// its own.
#include "interrupt_frame.h"
#include "korve.h"

#define ASM_EQU(name, value) asm volatile(".equ " name ", %c0" : : "i"(value))

void asm_offsets()
{
    ASM_EQU("FRAME_EAX", offsetof(interrupt_frame, ax));
    ASM_EQU("FRAME_EBX", offsetof(interrupt_frame, bx));
    ASM_EQU("BLOCK_SIGNATURE_SEGMENT", offsetof(korve_block, signature_ptr) + 2);
    ASM_EQU("BLOCK_IDENT_SEGMENT", offsetof(korve_block, ident_ptr) + 2);
    ASM_EQU("BLOCK_STACK_LENGTH", offsetof(korve_block, stack_length));
    ASM_EQU("BLOCK_OLD_TIMER_VECTOR", offsetof(korve_block, old_timer_vector));
    ASM_EQU("BLOCK_OLD_KEYBOARD_VECTOR", offsetof(korve_block, old_keyboard_vector));
}
