; KITASM.COM: the macros of kit/korve.inc on the real manager, for the
; PC-model suite. One job per run, chosen by the first word of the command
; tail; numbers in and out are hexadecimal, results go to standard output
; (INT 21h function 02h) as "name value" lines.
;   M t...          MS t ms: KORVE_TICKS_TO_MS for each t
;   R t step n      MS lines for t, t + step, ... (n of them), without the
;                   register lines
;   T ms...         MT ms t: KORVE_MS_TO_TICKS for each ms
;   N n...          ND n, then KORVE_PRINT_DEC's digits for n and
;                   KORVE_PRINT's blank, both in one frame of register lines
;   K               KORVE_TIME_FROM_RTC: RESULT r cf, then TIME h m s c
;                   (INT 21h 2Ch) and DATE y m d (2Ah), in decimal
;   S ms step n     KORVE_MS_TO_TICKS for ms, ms + step, ... (n of them),
;                   each t checked against KORVE_TICKS_TO_MS: at least ms
;                   at t, less one tick before (BAD ms t for the first 8
;                   that are not); SWEPT sum-of-t bad-count
;   E from to ...   EL from to ticks cf: KORVE_ELAPSED for each pair
;   W n             T0, KORVE_WAIT_TICKS es, bx for n ticks, T1: WAIT
;                   answer cf, then T0, T1 and E (elapsed)
;   V n, D n        the same through DS:SI and through ES:DI
;   C               KORVE_CHECK_RATE: RATE class centihertz
;   I               KORVE_INSTALLED: INST zf ax bx
; The job's letter in lower case runs the macro with interrupts off (IF = 0)
; instead of on.
; Every macro run but R's is framed by two snapshots, whose offsets an AT
; line gives, and two register lines, B before and A after: AX BX CX DX SI DI BP DS ES SS SP FLAGS, with FLAGS preset to CF,
; PF, AF, ZF, SF, DF and OF set, and the registers the macro does not take
; preset to patterns.
; Exit status 0, 1 when W or C find no manager, 2 on a bad command tail.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

FLAGS_SET       equ 0CD5h       ; OF DF SF ZF AF PF CF
FLAG_IF         equ 0200h

start:
        cld
        mov     si, 81h
        call    word_letter
        test    al, 20h                 ; lower case: interrupts off
        jz      .upper
        mov     word [preset], FLAGS_SET
.upper:
        and     al, 0DFh
        mov     [job], al
        mov     al, [job]
        cmp     al, 'M'
        je      job_ms
        cmp     al, 'R'
        je      job_range
        cmp     al, 'E'
        je      job_elapsed
        cmp     al, 'T'
        je      job_to_ticks
        cmp     al, 'S'
        je      job_sweep
        cmp     al, 'N'
        je      job_decimal
        cmp     al, 'K'
        je      job_clock
        cmp     al, 'W'
        je      job_wait
        cmp     al, 'V'
        je      job_wait_ds_si
        cmp     al, 'D'
        je      job_wait_es_di
        cmp     al, 'C'
        je      job_rate
        cmp     al, 'I'
        je      job_installed
bad_tail:
        mov     ax, 4C02h
        int     21h
finish:
        mov     ax, 4C00h
        int     21h

; Registers the macro under test does not take get patterns; FLAGS the preset.
%macro PATTERNS 0
        mov     cx, 0C1C1h
        mov     si, 5151h
        mov     di, 0D1D1h
        mov     bp, 0B0B0h
%endmacro
%macro ENTER_MACRO 0
        push    word [preset]
        popf
        SNAPSHOT before
%endmacro
%macro LEAVE_MACRO 0
        SNAPSHOT after
        cld
        sti
%endmacro

; SNAPSHOT where: every register and FLAGS into the 12 words at [where],
; changing none of them.
%macro SNAPSHOT 1
        mov     [cs:%1], ax
        mov     [cs:%1 + 2], bx
        mov     [cs:%1 + 4], cx
        mov     [cs:%1 + 6], dx
        mov     [cs:%1 + 8], si
        mov     [cs:%1 + 10], di
        mov     [cs:%1 + 12], bp
        mov     [cs:%1 + 14], ds
        mov     [cs:%1 + 16], es
        mov     [cs:%1 + 18], ss
        mov     [cs:%1 + 20], sp
        pushf
        pop     word [cs:%1 + 22]
%endmacro

; ---- M: milliseconds ----
job_ms:
        mov     di, t
        call    number
        jc      finish
        mov     [tail_at], si
        mov     bx, 0B1B1h
        PATTERNS
        ENTER_MACRO
        KORVE_TICKS_TO_MS
        LEAVE_MACRO
        call    ms_line
        call    snapshots
        mov     si, [tail_at]
        jmp     job_ms

; MS t ms, with [t] and DX:AX = ms. Modifies: AX, BX, CX, DX, SI.
ms_line:
        push    dx
        push    ax
        mov     si, msg_ms
        call    puts
        mov     ax, [t]
        mov     dx, [t + 2]
        call    hex32
        call    space
        pop     ax
        pop     dx
        call    hex32
        jmp     newline

; ---- R: a range of milliseconds ----
job_range:
        mov     di, t
        call    number
        jc      bad_tail
        mov     di, step
        call    number
        jc      bad_tail
        mov     di, count
        call    number
        jc      bad_tail
.next:
        cmp     word [count], 0
        je      finish
        mov     ax, [t]
        mov     dx, [t + 2]
        KORVE_TICKS_TO_MS
        call    ms_line
        mov     ax, [step]
        add     [t], ax
        mov     ax, [step + 2]
        adc     [t + 2], ax
        dec     word [count]
        jmp     .next

; ---- T: milliseconds to ticks ----
job_to_ticks:
        mov     di, t
        call    number
        jc      finish
        mov     [tail_at], si
        mov     bx, 0B1B1h
        PATTERNS
        ENTER_MACRO
        KORVE_MS_TO_TICKS
        LEAVE_MACRO
        mov     si, msg_mt
        call    pair_line
        call    snapshots
        mov     si, [tail_at]
        jmp     job_to_ticks

; "name [t] DX:AX" with SI -> the name. Modifies: AX, BX, CX, DX, SI.
pair_line:
        push    dx
        push    ax
        call    puts
        mov     ax, [t]
        mov     dx, [t + 2]
        call    hex32
        call    space
        pop     ax
        pop     dx
        call    hex32
        jmp     newline

; ---- N: numbers in decimal ----
job_decimal:
        mov     di, t
        call    number
        jc      finish
        mov     [tail_at], si
        mov     si, msg_nd
        call    puts
        mov     ax, [t]
        mov     dx, [t + 2]
        call    hex32
        call    space
        mov     ax, [t]
        mov     dx, [t + 2]
        mov     bx, 0B1B1h
        PATTERNS
        ENTER_MACRO
        KORVE_PRINT_DEC
        KORVE_PRINT blank
        LEAVE_MACRO
        call    newline
        call    snapshots
        mov     si, [tail_at]
        jmp     job_decimal

; ---- K: the DOS clock from the real-time clock ----
job_clock:
        mov     bx, 0B1B1h
        PATTERNS
        ENTER_MACRO
        KORVE_TIME_FROM_RTC
        LEAVE_MACRO
        KORVE_PRINT msg_result
        mov     ax, [after]
        call    dec_word
        mov     al, [after + 22]
        and     ax, 1
        call    dec_word
        call    newline
        KORVE_PRINT msg_time
        mov     ah, 2Ch
        int     21h
        mov     al, ch
        call    dec_byte
        mov     al, cl
        call    dec_byte
        mov     al, dh
        call    dec_byte
        mov     al, dl
        call    dec_byte
        call    newline
        KORVE_PRINT msg_date
        mov     ah, 2Ah
        int     21h
        mov     ax, cx
        call    dec_word
        mov     al, dh
        call    dec_byte
        mov     al, dl
        call    dec_byte
        call    newline
        call    snapshots
        jmp     finish

; A blank and AL (dec_byte) or AX (dec_word) in decimal. Modifies: AX, flags.
dec_byte:
        xor     ah, ah
dec_word:
        push    dx
        KORVE_PRINT blank
        xor     dx, dx
        KORVE_PRINT_DEC
        pop     dx
        ret

; ---- S: KORVE_MS_TO_TICKS over a range, against KORVE_TICKS_TO_MS ----
job_sweep:
        mov     di, t
        call    number
        jc      bad_tail
        mov     di, step
        call    number
        jc      bad_tail
        mov     di, count
        call    number
        jc      bad_tail
.next:
        mov     ax, [count]
        or      ax, [count + 2]
        jz      .done
        mov     ax, [t]
        mov     dx, [t + 2]
        KORVE_MS_TO_TICKS
        mov     [t1], ax
        mov     [t1 + 2], dx
        add     [sum], ax
        adc     [sum + 2], dx
        KORVE_TICKS_TO_MS               ; at least ms at t
        cmp     dx, [t + 2]
        jb      .bad
        ja      .at_least
        cmp     ax, [t]
        jb      .bad
.at_least:
        mov     ax, [t1]
        mov     dx, [t1 + 2]
        mov     bx, ax
        or      bx, dx
        jz      .good                   ; no count below 0
        sub     ax, 1
        sbb     dx, 0
        KORVE_TICKS_TO_MS               ; less than ms one tick before
        cmp     dx, [t + 2]
        jb      .good
        ja      .bad
        cmp     ax, [t]
        jb      .good
.bad:
        inc     word [bad]
        cmp     word [bad], 8
        ja      .good
        mov     ax, [t1]
        mov     dx, [t1 + 2]
        mov     si, msg_bad
        call    pair_line
.good:
        mov     ax, [step]
        add     [t], ax
        mov     ax, [step + 2]
        adc     [t + 2], ax
        sub     word [count], 1
        sbb     word [count + 2], 0
        jmp     .next
.done:
        mov     si, msg_swept
        call    puts
        mov     ax, [sum]
        mov     dx, [sum + 2]
        call    hex32
        call    space
        mov     ax, [bad]
        call    hex16
        call    newline
        jmp     finish

; ---- E: elapsed ----
job_elapsed:
        mov     di, t
        call    number
        jc      finish
        mov     di, t2
        call    number
        jc      bad_tail
        mov     [tail_at], si
        mov     si, msg_el
        call    puts
        mov     ax, [t]
        mov     dx, [t + 2]
        call    hex32
        call    space
        mov     ax, [t2]
        mov     dx, [t2 + 2]
        call    hex32
        call    space
        mov     ax, [t2]
        mov     dx, [t2 + 2]
        mov     bx, [t]                 ; from in CX:BX
        mov     cx, [t + 2]
        mov     si, 5151h
        mov     di, 0D1D1h
        mov     bp, 0B0B0h
        ENTER_MACRO
        KORVE_ELAPSED cx, bx
        LEAVE_MACRO
        push    word [after + 22]
        call    hex32
        call    space
        pop     ax
        and     al, 1
        call    hex_digit
        call    newline
        call    snapshots
        mov     si, [tail_at]
        jmp     job_elapsed

; ---- W, V, D: the bounded wait through ES:BX, DS:SI, ES:DI ----

; WAIT_JOB seg, off: T0, then KORVE_WAIT_TICKS seg, off for [t] ticks,
; every other register preset to a pattern, on to wait_done.
%macro WAIT_JOB 2
        mov     di, t
        call    number
        jc      bad_tail
        KORVE_INSTALLED
        jnz     no_manager
        mov     [ticks_seg], ax
        mov     [ticks_off], bx
        mov     es, ax
        cli                             ; T0 and the wait at one moment
        KORVE_READ_TICKS es, bx
        mov     [t0], ax
        mov     [t0 + 2], dx
        mov     bx, 0B1B1h
        PATTERNS
        mov     %2, [ticks_off]
        mov     ax, [t]
        mov     dx, [t + 2]
        push    word [preset]
        mov     %1, [ticks_seg]         ; DS last: the data is read by then
        popf
        SNAPSHOT before
        KORVE_WAIT_TICKS %1, %2
        SNAPSHOT after
        jmp     wait_done
%endmacro

job_wait:
        WAIT_JOB es, bx
job_wait_ds_si:
        WAIT_JOB ds, si
job_wait_es_di:
        WAIT_JOB es, di

wait_done:
        push    cs
        pop     ds
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]         ; T1 before the interrupts come back
        KORVE_READ_TICKS es, bx
        mov     [t1], ax
        mov     [t1 + 2], dx
        cld
        sti
        mov     si, msg_wait
        call    puts
        mov     ax, [after]
        call    hex16
        call    space
        mov     al, [after + 22]
        and     al, 1
        call    hex_digit
        call    newline
        mov     si, msg_t0
        mov     ax, [t0]
        mov     dx, [t0 + 2]
        call    line32
        mov     si, msg_t1
        mov     ax, [t1]
        mov     dx, [t1 + 2]
        call    line32
        mov     ax, [t1]
        mov     dx, [t1 + 2]
        KORVE_ELAPSED [t0 + 2], [t0]
        mov     si, msg_e
        call    line32
        call    snapshots
        jmp     finish

no_manager:
        mov     ax, 4C01h
        int     21h

; ---- C: the rate check ----
job_rate:
        KORVE_INSTALLED
        jnz     no_manager
        mov     es, ax
        PATTERNS
        ENTER_MACRO
        KORVE_CHECK_RATE es, bx
        LEAVE_MACRO
        mov     si, msg_rate
        call    puts
        mov     ax, [after]
        call    hex16
        call    space
        mov     ax, [after + 4]
        mov     dx, [after + 6]
        call    hex32
        call    newline
        call    snapshots
        jmp     finish

; ---- I: the presence test ----
job_installed:
        mov     ax, 0A1A1h
        mov     bx, 0B1B1h
        mov     dx, 0D2D2h
        PATTERNS
        ENTER_MACRO
        KORVE_INSTALLED
        LEAVE_MACRO
        mov     si, msg_inst
        call    puts
        mov     al, [after + 22]
        mov     cl, 6
        shr     al, cl
        and     al, 1
        call    hex_digit               ; ZF
        call    space
        mov     ax, [after]
        call    hex16
        call    space
        mov     ax, [after + 2]
        call    hex16
        call    newline
        call    snapshots
        jmp     finish

; ---- output ----

; snapshots: the AT line (where the two snapshots lie), the B and A lines.
; Modifies: AX, BX, CX, DX, SI, DI.
snapshots:
        mov     si, msg_at
        call    puts
        mov     ax, before
        call    hex16
        call    space
        mov     ax, after
        call    hex16
        call    newline
        mov     dl, 'B'
        mov     di, before
        call    snapshot_line
        mov     dl, 'A'
        mov     di, after
; snapshot_line
; In: DL = the line's letter, DI -> 12 words. Modifies: AX, BX, CX, DX, DI.
snapshot_line:
        call    putc
        mov     cx, 12
.word:
        push    cx
        call    space
        mov     ax, [di]
        call    hex16
        add     di, 2
        pop     cx
        loop    .word
        jmp     newline

%include "e2e/clients/hexout.inc"

; ---- the command tail ----

; word_letter
; In: SI -> the tail. Out: AL = the next word's first letter as typed (CR
; at the end), SI past it. Modifies: AL, SI.
word_letter:
        call    skip_blanks
        lodsb
        ret

skip_blanks:
        cmp     byte [si], ' '
        jne     .end
        inc     si
        jmp     skip_blanks
.end:
        ret

; number
; In: SI -> the tail, DI -> a dword. Out: DX:AX and the dword = the next
; hexadecimal number and CF clear, or CF set at the end of the tail.
; Modifies: AX, BX, CX, DX, SI.
number:
        call    skip_blanks
        cmp     byte [si], 13
        je      .none
        xor     ax, ax
        xor     dx, dx
.digit:
        mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        jbe     .add
        and     bl, 0DFh
        sub     bl, 'A' - '0' - 10
        cmp     bl, 10
        jb      .done
        cmp     bl, 15
        ja      .done
.add:
        mov     cx, 4
.shift:
        shl     ax, 1
        rcl     dx, 1
        loop    .shift
        or      al, bl
        inc     si
        jmp     .digit
.done:
        mov     [di], ax
        mov     [di + 2], dx
        clc
        ret
.none:
        stc
        ret

msg_ms          db "MS ", 0
msg_el          db "EL ", 0
msg_mt          db "MT ", 0
msg_nd          db "ND ", 0
blank           db " $"
msg_result      db "RESULT$"
msg_time        db "TIME$"
msg_date        db "DATE$"
msg_bad         db "BAD ", 0
msg_swept       db "SWEPT ", 0
msg_wait        db "WAIT ", 0
msg_t0          db "T0 ", 0
msg_t1          db "T1 ", 0
msg_e           db "E ", 0
msg_rate        db "RATE ", 0
msg_inst        db "INST ", 0
msg_at          db "AT ", 0

preset          dw FLAGS_SET | FLAG_IF
job             db 0
tail_at         dw 0
t               dd 0
t2              dd 0
step            dd 0
count           dd 0
t0              dd 0
t1              dd 0
sum             dd 0
bad             dw 0
ticks_seg       dw 0
ticks_off       dw 0
before          times 12 dw 0
after           times 12 dw 0
