// Compiled with -S only: turns offsets of interrupt_frame, of the state
// block and of the BIOS data area, and the numbers that the assembly and the
// linker script share with C++, into .equ lines (asm_offsets.inc; the build
// turns them into assignments for the linker script, asm_offsets.ld), so
// neither hard-codes a number of its own.
#include "bios_data.h"
#include "console_texts.h"
#include "handlers.h"
#include "installer.h"
#include "interrupt_frame.h"
#include "korve.h"
#include "ports.h"
#include "startup.h"

#define ASM_EQU(name, value) asm volatile(".equ " name ", %c0" : : "i"(value))
#define ASM_FIELD(name, type, member)                   \
    ASM_EQU(name, offsetof(type, member));              \
    ASM_EQU(name "_BYTES", sizeof(static_cast<type*>(nullptr)->member))

void asm_offsets()
{
    ASM_EQU("FRAME_EAX", offsetof(interrupt_frame, ax));
    ASM_EQU("FRAME_EBX", offsetof(interrupt_frame, bx));
    ASM_EQU("BLOCK_SIGNATURE_SEGMENT", offsetof(korve_block, signature_ptr) + 2);
    ASM_EQU("BLOCK_IDENT_SEGMENT", offsetof(korve_block, ident_ptr) + 2);
    ASM_EQU("BLOCK_STACK_LENGTH", offsetof(korve_block, stack_length));
    ASM_EQU("BLOCK_OLD_TIMER_VECTOR", offsetof(korve_block, old_timer_vector));
    ASM_EQU("BLOCK_OLD_KEYBOARD_VECTOR", offsetof(korve_block, old_keyboard_vector));

    ASM_EQU("PIC_COMMAND_PORT", PIC_COMMAND_PORT);
    ASM_EQU("PIC_END_OF_INTERRUPT", PIC_END_OF_INTERRUPT);
    ASM_EQU("CRITICAL_ERROR_FAIL", CRITICAL_ERROR_FAIL);
    ASM_EQU("RESIDENT_PARAGRAPHS", RESIDENT_PARAGRAPHS);
    ASM_EQU("MIN_STACK_LENGTH", MIN_STACK_LENGTH);
    ASM_EQU("PROCESSOR_THRESHOLD", PROCESSOR_THRESHOLD);
    ASM_EQU("BELOW_386_STATUS", BELOW_386_STATUS);
#define CONSOLE_TEXT_EQU(name) ASM_EQU("CONSOLE_TEXT_" #name, console_text_offset(TEXT_##name));
    KORVE_CONSOLE_TEXT_NAMES(CONSOLE_TEXT_EQU)
#undef CONSOLE_TEXT_EQU
    ASM_EQU("SMALL_BLOCK_STATUS", SMALL_BLOCK_STATUS);
    ASM_EQU("PSP_BLOCK_END", PSP_BLOCK_END);
    ASM_EQU("SMALL_BLOCK_STACK_TOP", SMALL_BLOCK_STACK_TOP);

    ASM_EQU("BIOS_DATA_SEGMENT", BIOS_DATA_SEGMENT);
    ASM_FIELD("BDA_COLUMNS", bios_data_area, columns);
    ASM_FIELD("BDA_PAGE_OFFSET", bios_data_area, page_offset);
    ASM_FIELD("BDA_LAST_ROW", bios_data_area, last_row);
}
