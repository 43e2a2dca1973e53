; ASMCLI.COM: a KORVE client in NASM, written against kit/korve.inc, for
; the DOSBox checks and the PC-model suite. It does with the kit's macros
; alone what EXAMPLE.COM does in C, and measures each function's stack. It
; uses 8086 instructions only: CPU 8086 below makes NASM refuse any other,
; so nothing here needs more, and the absent-manager path runs on any PC.
;
;   ASMCLI      presence, the tick count, the pointers, a wait, the rate,
;               each function's stack
;   ASMCLI P    the same, then the pause flag: it clears the flag, writes
;               READY01.TXT for the host and waits up to 5 s for a Pause key
;
; Standard output, one line each, numbers in hexadecimal:
;   ABSENT               no manager (KORVE_INSTALLED; exit status 1)
;   INSTALLED ssss:oooo  KORVE_INSTALLED's answer: the pointer to tick_count,
;                        found without function 0
;   PRESENT FFFF         AX after KORVE_DETECT (function 0)
;   T0 xxxxxxxx          tick_count through function 2's pointer (KORVE_READ_TICKS)
;   F1 xxxxxxxx          function 1 right after
;   WAIT a               KORVE_WAIT_TICKS for 20 ticks, halted (HLT) between
;                        interrupts: 0 done, 1 the count stalled
;   T1 xxxxxxxx          the pointer again after the wait
;   E xxxxxxxx           T1 - T0 (KORVE_ELAPSED); MS xxxxxxxx: that in
;                        milliseconds (KORVE_TICKS_TO_MS)
;   RATE c xxxxxxxx      KORVE_CHECK_RATE: the class (0 the manager's
;                        200.03 Hz) and the rate in hundredths of Hz
;   PTR f ssss:oooo      the far pointer of function f (2, 4, 5, 6)
;   S f aaaa bbbb c      bytes below SP that INT 61h function f wrote (its
;                        interrupt frame included), with the stack filled
;                        with 5Ah and then with A5h; c = 1 when tick_count
;                        moved meanwhile (something enabled interrupts)
;   P0 v / P1 v / P2 v   the flag after the clear; KORVE_TAKE_PAUSE's answer
;                        once the flag is up (0 when no Pause came in 5 s);
;                        the flag right after the take
; Exit status 0 when a manager answered.

        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

WAIT_TICKS      equ 20          ; the tick wait: 0.1 s
PROBE_BYTES     equ 256         ; stack below SP filled and scanned per call
PAUSE_BIOS_TICKS equ 91         ; about 5 s of BIOS ticks for the Pause key
BIOS_DATA       equ 40h
BIOS_TICK_LOW   equ 6Ch

start:
        cld
        KORVE_INSTALLED                 ; no function 0, nothing changed
        jz      installed
        mov     si, msg_absent
        call    puts
        mov     ax, 4C01h
        int     21h

installed:
        mov     [ticks_seg], ax
        mov     [ticks_off], bx
        mov     si, msg_installed
        call    puts
        mov     ax, [ticks_seg]
        call    hex16
        mov     dl, ':'
        call    putc
        mov     ax, [ticks_off]
        call    hex16
        call    newline
        KORVE_DETECT
        mov     [answer], ax
        mov     si, msg_present
        call    puts
        mov     ax, [answer]
        call    hex16
        call    newline

; ---- pointers ----
        KORVE_CALL KORVE_SVC_PAUSE_PTR
        mov     [pause_seg], ax
        mov     [pause_off], bx
        mov     si, pointer_functions
.next_pointer:
        lodsb
        test    al, al
        jz      ticks
        push    si
        mov     [fn], al
        mov     si, msg_ptr
        call    puts
        mov     al, [fn]
        call    hex_digit
        mov     dl, ' '
        call    putc
        mov     al, [fn]
        xor     ah, ah
        int     KORVE_SERVICE_INT
        push    bx
        call    hex16                   ; segment
        mov     dl, ':'
        call    putc
        pop     ax
        call    hex16                   ; offset
        call    newline
        pop     si
        jmp     .next_pointer

; ---- ticks ----
ticks:
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        KORVE_READ_TICKS es, bx
        mov     [t0], ax
        mov     [t0 + 2], dx
        mov     si, msg_t0
        call    line32
        KORVE_CALL KORVE_SVC_GET_TICKS  ; AX high, BX low
        mov     dx, ax
        mov     ax, bx
        mov     si, msg_f1
        call    line32

; Wait for WAIT_TICKS counts, halted between interrupts; it would end
; STALLED if the count had stopped.
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        mov     ax, WAIT_TICKS
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx
        mov     si, msg_wait
        call    line16
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        KORVE_READ_TICKS es, bx
        mov     [t1], ax
        mov     [t1 + 2], dx
        mov     si, msg_t1
        call    line32
        mov     ax, [t1]
        mov     dx, [t1 + 2]
        KORVE_ELAPSED [t0 + 2], [t0]
        push    dx
        push    ax
        mov     si, msg_e
        call    line32
        pop     ax
        pop     dx
        KORVE_TICKS_TO_MS
        mov     si, msg_ms
        call    line32

; The rate of the count against timer channel 2 (0.1 s to 0.25 s).
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        KORVE_CHECK_RATE es, bx
        push    dx
        push    cx
        push    ax
        mov     si, msg_rate
        call    puts
        pop     ax
        call    hex_digit               ; the class
        mov     dl, ' '
        call    putc
        pop     ax
        pop     dx
        call    hex32
        call    newline

; ---- stack use of every function ----
        xor     al, al
.next_function:
        mov     [fn], al
        mov     si, msg_s
        call    puts
        mov     al, [fn]
        call    hex_digit
        mov     byte [moved], 0
        mov     byte [pattern], 5Ah
        call    stack_use
        mov     [depth_a], cx
        mov     byte [pattern], 0A5h
        call    stack_use
        mov     [depth_b], cx
        mov     dl, ' '
        call    putc
        mov     ax, [depth_a]
        call    hex16
        mov     dl, ' '
        call    putc
        mov     ax, [depth_b]
        call    hex16
        mov     dl, ' '
        call    putc
        mov     al, [moved]
        call    hex_digit
        call    newline
        mov     al, [fn]
        inc     al
        cmp     al, 8
        jb      .next_function

; ---- the pause flag, when asked for ----
        mov     cl, [80h]               ; command tail length
        xor     ch, ch
        mov     si, 81h
.scan_tail:
        jcxz    done
        lodsb
        dec     cx
        and     al, 0DFh                ; upper case
        cmp     al, 'P'
        jne     .scan_tail
        call    pause_flag

done:
        mov     ax, 4C00h
        int     21h

; pause_flag
; Clears the flag, writes READY01.TXT, waits up to PAUSE_BIOS_TICKS BIOS
; ticks for the flag, takes it; lines P0, P1, P2.
; Uses: INT 21h functions 3Ch, 40h, 3Eh, 02h. Modifies: AX, BX, CX, DX, SI, ES.
pause_flag:
        mov     es, [pause_seg]
        mov     bx, [pause_off]
        cli                             ; the read-back shows the clear itself
        mov     word [es:bx], 0
        mov     ax, [es:bx]
        sti
        mov     si, msg_p0
        call    line16

        mov     ah, 3Ch                 ; READY01.TXT: the host may press Pause now
        xor     cx, cx
        mov     dx, ready_name
        int     21h
        jc      .ready_written
        mov     bx, ax
        mov     ah, 40h
        mov     cx, ready_text_end - ready_text
        mov     dx, ready_text
        int     21h
        mov     ah, 3Eh
        int     21h
.ready_written:
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     ax, [es:BIOS_TICK_LOW]
        mov     [bios_start], ax
.wait_pause:
        mov     es, [pause_seg]
        mov     bx, [pause_off]
        cmp     word [es:bx], 0
        jne     .take
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     ax, [es:BIOS_TICK_LOW]
        sub     ax, [bios_start]
        cmp     ax, PAUSE_BIOS_TICKS
        jae     .take
        sti
        hlt                             ; the key's interrupt, or the next tick
        jmp     .wait_pause
.take:
        mov     es, [pause_seg]
        mov     bx, [pause_off]
        cli                             ; so that P2 is the flag the take left
        KORVE_TAKE_PAUSE es, bx
        mov     cx, [es:bx]
        sti
        mov     [flag_after], cx
        mov     si, msg_p1
        call    line16
        mov     ax, [flag_after]
        mov     si, msg_p2
        jmp     line16

; stack_use
; In:  [fn] = function, [pattern] = fill byte, [ticks_seg]:[ticks_off] ->
;      tick_count.
; Out: CX = bytes below SP that INT 61h wrote (its frame included; 0 if
;      none); [moved] = 1 when the low word of tick_count changed across.
; Fills the PROBE_BYTES below SP, issues INT 61h with interrupts off and
; finds the deepest byte that no longer holds the fill.
; Uses: INT 61h. Modifies: AX, BX, CX, DX, DI, ES, flags (IF set again).
; ES:DI -> the PROBE_BYTES below SP, CX = their count, AL = the fill.
%macro PROBE_AREA 0
        mov     ax, ss
        mov     es, ax
        mov     di, sp
        sub     di, PROBE_BYTES
        mov     cx, PROBE_BYTES
        mov     al, [pattern]
%endmacro

stack_use:
        cli
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        mov     dx, [es:bx]
        mov     [tick_before], dx
        PROBE_AREA
        rep     stosb
        mov     al, [fn]
        xor     ah, ah
        int     KORVE_SERVICE_INT
        PROBE_AREA
        repe    scasb
        mov     cx, 0                   ; keeps ZF from the scan
        je      .scanned                ; every byte still holds the fill
        dec     di                      ; the first byte that differs
        mov     cx, sp
        sub     cx, di
.scanned:
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        mov     dx, [es:bx]
        cmp     dx, [tick_before]
        je      .same
        mov     byte [moved], 1
.same:
        sti
        ret

%include "e2e/clients/hexout.inc"

msg_absent      db "ABSENT", 13, 10, 0
msg_installed   db "INSTALLED ", 0
msg_wait        db "WAIT ", 0
msg_e           db "E ", 0
msg_ms          db "MS ", 0
msg_rate        db "RATE ", 0
msg_present     db "PRESENT ", 0
msg_t0          db "T0 ", 0
msg_f1          db "F1 ", 0
msg_t1          db "T1 ", 0
msg_ptr         db "PTR ", 0
msg_s           db "S ", 0
msg_p0          db "P0 ", 0
msg_p1          db "P1 ", 0
msg_p2          db "P2 ", 0
pointer_functions db KORVE_SVC_TICKS_PTR, KORVE_SVC_MOUSE_PTR, KORVE_SVC_BUTTONS_PTR
                db KORVE_SVC_PAUSE_PTR, 0
ready_name      db "READY01.TXT", 0
ready_text      db "pause"
ready_text_end:

answer          dw 0
ticks_seg       dw 0
ticks_off       dw 0
pause_seg       dw 0
pause_off       dw 0
t0              dd 0
t1              dd 0
fn              db 0
pattern         db 0
moved           db 0
depth_a         dw 0
depth_b         dw 0
tick_before     dw 0
bios_start      dw 0
flag_after      dw 0
