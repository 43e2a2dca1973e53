; EXAMPLE.ASM: a small KORVE client in NASM, on korve.inc.
;
; It finds the manager without side effects (KORVE_INSTALLED), reads the
; tick count through the pointer that comes with the answer, waits 20
; ticks (a tenth of a second) with the processor halted between them, says
; how long that was in milliseconds at the timer's exact rate, and whether
; the Pause key was pressed since some program last looked.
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
        mov     dx, msg_resident
        call    print
        mov     ax, es
        call    print_hex
        mov     dl, ':'
        call    print_char
        mov     ax, bx
        call    print_hex
        mov     dx, msg_dot
        call    print

        KORVE_READ_TICKS es, bx         ; DX:AX = the count, read whole
        mov     [first], ax
        mov     [first + 2], dx
        mov     si, msg_count
        call    print_count

        mov     ax, WAIT_TICKS
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx
        jnc     waited
        mov     dx, msg_stopped
        mov     al, 2
        jmp     finish

waited:
        KORVE_READ_TICKS es, bx
        mov     si, msg_after
        call    print_count
        KORVE_ELAPSED [first + 2], [first]
        mov     si, msg_ticks
        call    print_count
        KORVE_TICKS_TO_MS
        mov     si, msg_ms
        call    print_count
        mov     dx, msg_end
        call    print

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
        push    ax
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

; print
; In: DX -> a text ended by '$'. Out: it on standard output (INT 21h 09h).
; Modifies: AX.
print:
        mov     ah, 09h
        int     21h
        ret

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

; print_count
; In: SI -> a text ended by '$', DX:AX = a number.
; Out: the text, then the number in decimal. Keeps AX, BX, DX.
; Modifies: CX, DI.
print_count:
        push    ax
        push    bx
        push    dx
        push    ax
        push    dx
        mov     dx, si
        call    print
        pop     dx
        pop     ax                      ; DX:AX = the number
        mov     bx, 10
        xor     di, di                  ; digits on the stack
.divide:
        mov     cx, ax
        mov     ax, dx
        xor     dx, dx
        div     bx                      ; the high word / 10
        xchg    ax, cx                  ; CX = its quotient
        div     bx                      ; (remainder:low word) / 10
        push    dx                      ; the digit, lowest first
        inc     di
        mov     dx, cx                  ; DX:AX = the quotient
        or      cx, ax
        jnz     .divide
.show:
        pop     dx
        add     dl, '0'
        call    print_char
        dec     di
        jnz     .show
        pop     dx
        pop     bx
        pop     ax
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
msg_stopped     db 13, 10, "The count has stopped: restart the PC and start KORVE again.", 13, 10, "$"
msg_pause_no    db "Pause pressed since the last look: no", 13, 10, "$"
msg_pause_yes   db "Pause pressed since the last look: yes", 13, 10, "$"
