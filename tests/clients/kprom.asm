; KPROM.COM: the promises of korve.inc's macros about interrupts and flags,
; for the PC-model suite, which delivers an interrupt at each instruction of
; a run. One job per run, by the first character of the command tail; the
; results leave in the registers of the final INT 21h function 4Ch, which
; the model records, or in the table at 102h (the program's memory stays as
; it was after the end).
;   T   KORVE_READ_TICKS once: BX = low word, CX = high word
;   P   KORVE_TAKE_PAUSE twice: BX = first answer, CX = second
;   F   the flags after KORVE_READ_TICKS, KORVE_TAKE_PAUSE, KORVE_CALL
;       (function 1) and KORVE_DETECT, each called with the four settings of
;       IF and CF (IF 0 CF 0, IF 0 CF 1, IF 1 CF 0, IF 1 CF 1): sixteen
;       words at 102h
; Exit status 1 when no manager is resident, 2 on a bad command tail.
        cpu     386
        bits    16
        org     100h
%include "korve.inc"

        jmp     short main
flags_after:
        times 16 dw 0

; SETTING n: IF and CF as setting n (bit 1: IF, bit 0: CF).
%macro SETTING 1
%if %1 & 2
        sti
%else
        cli
%endif
%if %1 & 1
        stc
%else
        clc
%endif
%endmacro

; PROBE n, slot, macro...: the flags after the macro under setting n.
%macro PROBE 3+
        SETTING %1
        %3
        pushf
        pop     word [flags_after + 2 * (%2)]
%endmacro

main:
        KORVE_DETECT
        mov     al, 1
        jnz     .end
        KORVE_CALL KORVE_SVC_TICKS_PTR
        mov     es, ax
        mov     si, bx                  ; ES:SI -> tick_count
        KORVE_CALL KORVE_SVC_PAUSE_PTR
        mov     fs, ax
        mov     di, bx                  ; FS:DI -> pause_flag
        mov     al, [0x82]
        cmp     al, 'T'
        je      .ticks
        cmp     al, 'P'
        je      .pause
        cmp     al, 'F'
        je      .flags
        mov     al, 2
.end:
        mov     ah, 4Ch
        int     21h

.ticks:
        KORVE_READ_TICKS es, si
        mov     bx, ax
        mov     cx, dx
        mov     ax, 4C00h
        int     21h

.pause:
        KORVE_TAKE_PAUSE fs, di
        mov     bx, ax
        KORVE_TAKE_PAUSE fs, di
        mov     cx, ax
        mov     ax, 4C00h
        int     21h

.flags:
%assign n 0
%rep 4
        PROBE   n, n, KORVE_READ_TICKS es, si
        PROBE   n, 4 + n, KORVE_TAKE_PAUSE fs, di
        PROBE   n, 8 + n, KORVE_CALL KORVE_SVC_GET_TICKS
        PROBE   n, 12 + n, KORVE_DETECT
%assign n n + 1
%endrep
        sti
        mov     ax, 4C00h
        int     21h
