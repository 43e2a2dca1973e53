; KORVE client kit 1.0. MIT licence: see LICENSE.TXT.
; EXAMPLE.ASM: a small KORVE client in NASM, on korve.inc.
;
; It finds the manager without side effects (KORVE_INSTALLED), reads the
; tick count through the pointer that comes with the answer, waits 20
; ticks (a tenth of a second) with the processor halted between them, says
; how long that was in milliseconds at the timer's exact rate, and whether
; the Pause key was pressed since some program last looked, printing with
; the kit's KORVE_PRINT and KORVE_PRINT_DEC.
; Exit status: 0; 1 when KORVE is not resident; 2 when its count has
; stopped (the wait ended without the ticks).
;
; Build: nasm -f bin -o EXAMPLE.COM EXAMPLE.ASM (with KORVE.INC beside it).
; 8086 instructions only, so it runs, and answers, on any PC.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

WAIT_TICKS      equ 20

start:
        KORVE_INSTALLED                 ; ZF set: AX:BX -> tick_count
        jz      resident
        mov     dx, msg_absent
        mov     al, 1
        jmp     finish

resident:
        mov     es, ax
        KORVE_PRINT msg_resident
        mov     ax, es
        call    print_hex
        mov     dl, ':'
        call    print_char
        mov     ax, bx
        call    print_hex
        KORVE_PRINT msg_dot

        KORVE_READ_TICKS es, bx         ; DX:AX = the count, read whole
        mov     [first], ax
        mov     [first + 2], dx
        KORVE_PRINT msg_count
        KORVE_PRINT_DEC

        mov     ax, WAIT_TICKS
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx
        jnc     waited
        mov     dx, msg_stopped
        mov     al, 2
        jmp     finish

waited:
        KORVE_READ_TICKS es, bx
        KORVE_PRINT msg_after
        KORVE_PRINT_DEC
        KORVE_ELAPSED [first + 2], [first]
        KORVE_PRINT msg_ticks
        KORVE_PRINT_DEC
        KORVE_TICKS_TO_MS
        KORVE_PRINT msg_ms
        KORVE_PRINT_DEC
        KORVE_PRINT msg_end

        KORVE_CALL KORVE_SVC_PAUSE_PTR  ; AX:BX -> pause_flag
        mov     es, ax
        KORVE_TAKE_PAUSE es, bx
        mov     dx, msg_pause_no
        test    ax, ax
        jz      .said
        mov     dx, msg_pause_yes
.said:
        mov     al, 0

; finish
; In: DX -> the last text, AL = the exit status. Does not return.
finish:
        KORVE_PRINT dx
        mov     ah, 4Ch
        int     21h

; print_char
; In: DL = a character. Modifies: AX.
print_char:
        mov     ah, 02h
        int     21h
        ret

; print_hex
; In: AX = a word. Out: its four hexadecimal digits. Modifies: AX, CX, DX.
print_hex:
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .show
        add     al, 'A' - '9' - 1
.show:
        mov     dl, al
        call    print_char
        pop     ax
        loop    .digit
        ret

first           dd 0
msg_absent      db "KORVE is not resident.", 13, 10, "$"
msg_resident    db "KORVE is resident; tick_count is at $"
msg_dot         db ".", 13, 10, "$"
msg_count       db "tick_count now: $"
msg_after       db 13, 10, "after a wait:   $"
msg_ticks       db " ($"
msg_ms          db " ticks, $"
msg_end         db " ms)", 13, 10, "$"
msg_stopped     db 13, 10, "The count has stopped: restart the PC and start"
                db " KORVE again.", 13, 10, "$"
msg_pause_no    db "Pause pressed since the last look: no", 13, 10, "$"
msg_pause_yes   db "Pause pressed since the last look: yes", 13, 10, "$"
