# Interrupt entry and exit stubs: the only assembly between the vectors and
# the C++ handler bodies. Each stub pushes the interrupt frame, loads the
# manager's data segment, calls its body (if it has one), acts on the body's
# answer where that needs the stack (chaining, writing the saved AX and BX),
# restores the frame and returns. Bodies take arguments in EAX, EDX, ECX
# (regparm) and answer in EAX.

        .code16
#include "asm_offsets.inc"
#include "handler_entry.inc"

        .section .text.resident, "ax"

# The manager's data segment, written once by the start-up. Kept in the code
# segment so that a stub can load DS before it knows any other segment.
        .globl  resident_data_segment
        .type   resident_data_segment, @object
resident_data_segment:
        .word   0
        .size   resident_data_segment, . - resident_data_segment

# timer_handler: INT 08h (IRQ 0).
# In:  a hardware interrupt, IF already clear. Out: every register as it was.
# Body timer_tick counts and answers the remainder by 11 in EDX; 0 = chain.
# Modifies: nothing of the interrupted program; the stack below its SP.
        .globl  timer_handler
        .type   timer_handler, @function
timer_handler:
        FRAME_PUSH
        LOAD_DS
        cli                            # already clear on entry; kept clear until the restore
        calll   timer_tick
        testw   %dx, %dx
        jnz     1f
        CHAIN_TO resident_block + BLOCK_OLD_TIMER_VECTOR      # the previous handler sends its own end of interrupt
        jmp     2f
1:      movb    $PIC_END_OF_INTERRUPT, %al
        outb    %al, $PIC_COMMAND_PORT
2:
# The restore: interrupts are on again from here to the IRETW (a nested
# entry finds the count stored and no other state); named for the tests.
        .globl  timer_restore
timer_restore:
        sti
        FRAME_POP
        iretw
        .size   timer_handler, . - timer_handler

# keyboard_handler: INT 09h (IRQ 1).
# In:  a hardware interrupt. Out: every register as it was.
# Body keyboard_byte stores the byte and traps E1h itself; it answers 0 for a
# trapped byte and non-zero for one to chain. Interrupts are neither enabled
# nor disabled here.
        .globl  keyboard_handler
        .type   keyboard_handler, @function
keyboard_handler:
        FRAME_PUSH
        LOAD_DS
        calll   keyboard_byte
        testw   %ax, %ax
        jz      1f
        CHAIN_TO resident_block + BLOCK_OLD_KEYBOARD_VECTOR   # the previous handler reads port 60h again and ends the interrupt
1:      FRAME_POP
        iretw
        .size   keyboard_handler, . - keyboard_handler

# service_handler: INT 61h.
# In:  AX = function, BX = the caller's BX. Out: saved AX and BX as the body
# answers (EAX = new BX:new AX), every other register and the flags as they
# were. One common exit; interrupts stay disabled throughout.
        .globl  service_handler
        .type   service_handler, @function
service_handler:
        FRAME_PUSH
        LOAD_DS
        movl    %ebx, %edx
        calll   service_call
        movw    %sp, %bp
        movw    %ax, FRAME_EAX(%bp)
        shrl    $16, %eax
        movw    %ax, FRAME_EBX(%bp)
        FRAME_POP
        iretw
        .size   service_handler, . - service_handler

# mouse_event_handler: far-called by the mouse driver.
# In:  AX = condition mask, BX = buttons (unused), CX = x, DX = y; the
# regparm order of mouse_event(mask, y, x) takes them where they are.
# Out: every register and the flags as they were, 32-bit halves included
# (a far return gives no flags back by itself). The body may change only
# EAX, ECX and EDX (the compiler keeps the others), so those and DS are saved.
        .globl  mouse_event_handler
        .type   mouse_event_handler, @function
mouse_event_handler:
        pushfw
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        pushw   %ds
        LOAD_DS
        calll   mouse_event
        popw    %ds
        popl    %edx
        popl    %ecx
        popl    %eax
        popfw
        lretw
        .size   mouse_event_handler, . - mouse_event_handler

# The silent handlers: the frame and nothing between its opening and its
# closing, so every register and the flags come back as they went in, and
# nothing is passed on.
        .macro SILENT_HANDLER name
        .globl  \name
        .type   \name, @function
\name:
        FRAME_PUSH
        LOAD_DS
        FRAME_POP
        iretw
        .size   \name, . - \name
        .endm

        SILENT_HANDLER break_handler            # INT 23h: carry on
        SILENT_HANDLER print_screen_handler     # INT 05h: print nothing

# critical_error_handler: INT 24h, raised by DOS on a critical device error.
# In:  AH = error flags, AL = drive, DI = error code, BP:SI -> device header.
# Out: AL = 3 (Fail): DOS ends the call with an error the program sees
#      (extended error 83). AL as DOS passed it would be read back as the
#      action: the drive number, so Ignore on A: (a failed write reported as
#      done) and Retry for ever on B:. Where DOS allows no Fail for the error,
#      DOS itself turns it into Abort.
# Modifies: AL only; AH, every other register and the flags as they went in.
        .globl  critical_error_handler
        .type   critical_error_handler, @function
critical_error_handler:
        FRAME_PUSH
        LOAD_DS
        movw    %sp, %bp
        movb    $CRITICAL_ERROR_FAIL, FRAME_EAX(%bp)
        FRAME_POP
        iretw
        .size   critical_error_handler, . - critical_error_handler

# The resident C++ bodies follow (platform/korve.ld).
        .globl  resident_stubs_end
resident_stubs_end:
