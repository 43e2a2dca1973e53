; KORVECHK.COM: tells a DOS user, or a batch file, whether the KORVE manager
; is resident and whether its count runs at its 200.03 Hz.
;
; It asks without side effects (KORVE_INSTALLED: no function 0, no vector
; set), measures the count's rate against timer channel 2 for 0.1 to 0.25 s
; (KORVE_CHECK_RATE), prints one or two lines on standard output (INT 21h
; function 09h, so "KORVECHK > NUL" silences it) and ends with a status for
; IF ERRORLEVEL:
;   0  resident, counting at 200.03 Hz
;   1  not resident
;   2  resident, counting at another rate (a program reprogrammed the timer;
;      starting KORVE again sets 200.03 Hz again)
;   3  resident, its count stopped (INT 08h no longer reaches it)
; 8086 instructions only (CPU 8086), so it runs and answers on any PC.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

start:
        cld
        KORVE_INSTALLED
        jz      resident
        mov     dx, msg_absent
        mov     al, 1
        jmp     finish

resident:
        mov     es, ax                  ; ES:BX -> tick_count
        KORVE_CHECK_RATE es, bx
        cmp     ax, KORVE_RATE_STOPPED
        je      stopped
        push    ax
        call    format_rate
        pop     ax
        cmp     ax, KORVE_RATE_OK
        jne     wrong_rate
        mov     dx, msg_counting
        call    print
        mov     dx, rate_text
        call    print
        mov     dx, msg_hz_end
        mov     al, 0
        jmp     finish

wrong_rate:
        mov     dx, msg_wrong
        call    print
        mov     dx, rate_text
        call    print
        mov     dx, msg_wrong_end
        mov     al, 2
        jmp     finish

stopped:
        mov     dx, msg_stopped
        mov     al, 3

; finish
; In: DX -> the last text ('$'-terminated), AL = exit status.
finish:
        push    ax
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

; print
; In: DX -> a '$'-terminated text. Out: it on standard output.
; Uses: INT 21h function 09h. Modifies: AX.
print:
        mov     ah, 09h
        int     21h
        ret

; format_rate
; In: DX:CX = a rate in hundredths of Hz. Out: rate_text holds it in Hz
; with two decimals ("200.03"), ended by '$'.
; Modifies: AX, BX, CX, DX, SI, DI, ES.
format_rate:
        push    ds
        pop     es
        mov     ax, cx
        mov     bx, 100
        call    divide32                ; DX:AX = whole Hz, CX = hundredths
        push    cx
        mov     di, rate_digits_end     ; the whole part, backwards
        mov     bx, 10
.whole:
        call    divide32
        add     cl, '0'
        dec     di
        mov     [di], cl
        mov     cx, ax
        or      cx, dx
        jnz     .whole
        mov     si, di                  ; moved up to rate_text
        mov     di, rate_text
        mov     cx, rate_digits_end
        sub     cx, si
        rep     movsb
        mov     byte [di], '.'
        pop     ax                      ; the hundredths, two digits
        mov     bl, 10
        div     bl
        add     ax, '00'
        mov     [di + 1], al
        mov     [di + 2], ah
        mov     byte [di + 3], '$'
        ret

; divide32
; In: DX:AX = a number, BX = a divisor. Out: DX:AX = the quotient,
; CX = the remainder. Modifies: AX, CX, DX.
divide32:
        mov     cx, ax
        mov     ax, dx
        xor     dx, dx
        div     bx
        xchg    ax, cx
        div     bx
        xchg    dx, cx                  ; DX = high quotient, CX = remainder
        ret

msg_absent      db "KORVE is not resident.", 13, 10, "$"
msg_counting    db "KORVE is resident, counting at $"
msg_hz_end      db " Hz.", 13, 10, "$"
msg_wrong       db "KORVE is resident but counts at $"
msg_wrong_end   db " Hz instead of 200.03 Hz.", 13, 10
                db "A program has reprogrammed the timer: start KORVE again to restore it.", 13, 10, "$"
msg_stopped     db "KORVE is resident but its count has stopped: a program took back the", 13, 10
                db "timer interrupt (INT 08h). Restart the machine and start KORVE again.", 13, 10, "$"

rate_text       times 12 db 0   ; "1193182.00$" at the most
rate_digits     times 8 db 0
rate_digits_end:
