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
;   4  KORVECHK /?: the usage and the version printed, nothing asked
;   5  an unknown option: said so, nothing asked
; KORVECHK /T sets the DOS clock from the real-time clock instead
; (KORVE_TIME_FROM_RTC), which the manager's slow BIOS clock drifts from,
; and asks nothing of the manager:
;   0  set: the time printed (or that DOS's clock already agreed with it,
;      to less than a second)
;   6  the real-time clock does not answer (INT 1Ah, CF set)
;   7  DOS refused the clock's time or date (AL = FFh)
;   8  DOS answered but its clock did not take the time
; In each failure the DOS clock is left as it was. /? comes before /T.
; Options come after the name, each a slash and a letter in either case,
; apart by blanks or not ("KORVECHK /?", "KORVECHK/?"). The whole command
; tail is read before anything else happens: a word that is not an option
; ends the program with status 5, whatever else the tail holds; /? ends it
; with status 4 before the manager is asked or a port touched. An option is
; one entry of the table `options` below.
; 8086 instructions only (CPU 8086), so it runs and answers on any PC.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

%ifndef KORVE_VERSION
  %error "KORVE_VERSION: the release's version, as a string (nasm -DKORVE_VERSION='1.0')"
%endif

STATUS_OK       equ 0
STATUS_ABSENT   equ 1
STATUS_RATE     equ 2
STATUS_STOPPED  equ 3
STATUS_USAGE    equ 4
STATUS_OPTION   equ 5
STATUS_NO_RTC   equ 6               ; /T: the statuses follow KORVE_TIME_
STATUS_REFUSED  equ 7
STATUS_IGNORED  equ 8
TIME_ALREADY    equ 4               ; /T: set, and DOS's clock already agreed

TAIL_LENGTH     equ 80h             ; in the program segment prefix
TAIL            equ 81h

start:
        cld
        call    parse_options
        cmp     byte [usage_wanted], 0
        je      check
        mov     dx, msg_usage
        mov     al, STATUS_USAGE
        jmp     finish

check:
        cmp     byte [time_wanted], 0
        jne     set_time
        KORVE_INSTALLED
        jz      resident
        mov     dx, msg_absent
        mov     al, STATUS_ABSENT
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
        mov     al, STATUS_OK
        jmp     finish

wrong_rate:
        mov     dx, msg_wrong
        call    print
        mov     dx, rate_text
        call    print
        mov     dx, msg_wrong_end
        mov     al, STATUS_RATE
        jmp     finish

stopped:
        mov     dx, msg_stopped
        mov     al, STATUS_STOPPED
        jmp     finish

; /T: the DOS clock from the real-time clock, the time it gave in the text.
; When DOS's clock was already less than a second from the real-time
; clock's (whole seconds are all that setting it can give), it says so.
set_time:
        mov     ah, 2Ch
        int     21h                     ; DOS's time before
        mov     [dos_before], cx
        mov     [dos_before + 2], dx
        KORVE_TIME_FROM_RTC
        jc      .answered               ; not set: no agreement to tell
        call    clock_agreed
        mov     ax, KORVE_TIME_SET
        jc      .answered
        mov     ax, TIME_ALREADY
.answered:
        push    ax
        mov     di, time_text
        mov     al, ch
        call    two_digits
        mov     al, cl
        call    two_digits
        mov     al, dh
        call    two_digits
        pop     bx
        mov     bp, bx                  ; BP = the answer, 0 to 4
        shl     bx, 1
        shl     bx, 1
        mov     dx, [time_texts + bx]   ; the text before the time
        mov     si, [time_texts + bx + 2]
        test    si, si
        jz      .status                 ; no time to show
        call    print
        mov     dx, time_text
        call    print
        mov     dx, si                  ; the text after it
.status:
        mov     ax, bp
        test    al, al
        jz      finish                  ; STATUS_OK
        cmp     al, TIME_ALREADY
        mov     al, STATUS_OK
        je      finish
        mov     ax, bp
        add     al, STATUS_NO_RTC - KORVE_TIME_NO_RTC
        jmp     finish

; finish
; In: DX -> the last text ('$'-terminated), AL = exit status.
finish:
        push    ax
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

; ---- the command tail ----

; options: one entry an option, the table ended by a 0 byte:
;   db LETTER (upper case; the user may type either case), dw its handler
; A handler is called with SI -> the character after the letter and DI ->
; the end of the tail. It may read a value that follows, moving SI past it.
; Out: CF clear; or CF set when what follows is wrong, and the word is then
; reported as unknown. Keeps: DI, BP. Modifies: what it needs of AX, BX,
; CX, DX, SI.
options:
        db      '?'
        dw      option_usage
        db      'T'
        dw      option_time
        db      0
OPTION_BYTES    equ 3

; /?: the usage and the version; nothing else happens.
option_usage:
        mov     byte [usage_wanted], 1
        clc
        ret

; /T: the DOS clock from the real-time clock, instead of the check.
option_time:
        mov     byte [time_wanted], 1
        clc
        ret

; parse_options
; In: the command tail at TAIL_LENGTH and TAIL of the program segment prefix.
; Out: each option's handler run, in the order typed. A word that is not
; an option (or a handler refused) ends the program: msg_unknown and the
; word, status STATUS_OPTION. Modifies: AX, BX, CX, DX, SI, DI.
parse_options:
        mov     si, TAIL
        mov     di, si
        mov     al, [TAIL_LENGTH]
        xor     ah, ah
        add     di, ax                  ; DI -> the end of the tail
.next:
        call    skip_blanks
        jae     .done
        mov     [word_start], si
        lodsb
        cmp     al, '/'
        jne     .unknown
        cmp     si, di
        jae     .unknown                ; a slash alone
        lodsb
        cmp     al, 'a'
        jb      .find
        cmp     al, 'z'
        ja      .find
        sub     al, 'a' - 'A'
.find:
        mov     bx, options
.entry:
        cmp     byte [bx], 0
        je      .unknown
        cmp     al, [bx]
        je      .found
        add     bx, OPTION_BYTES
        jmp     .entry
.found:
        call    [bx + 1]
        jc      .unknown
        cmp     si, di                  ; after an option: the end, a blank
        jae     .done                   ; or the next slash
        mov     al, [si]
        cmp     al, '/'
        je      .next
        call    is_blank
        je      .next
.unknown:
        mov     dx, msg_unknown
        call    print
        mov     si, [word_start]
.show:
        cmp     si, di
        jae     .shown
        lodsb
        call    is_blank
        je      .shown
        mov     dl, al
        mov     ah, 02h
        int     21h
        jmp     .show
.shown:
        mov     dx, msg_unknown_end
        mov     al, STATUS_OPTION
        jmp     finish
.done:
        ret

; skip_blanks
; In: SI -> the tail, DI -> its end. Out: SI past blanks; CF clear (JAE
; taken) when the tail has ended, a CR included. Modifies: AL, flags.
skip_blanks:
        cmp     si, di
        jae     .end
        mov     al, [si]
        cmp     al, 13
        je      .end
        call    is_blank
        jne     .word
        inc     si
        jmp     skip_blanks
.word:
        stc
        ret
.end:
        clc
        ret

; is_blank
; In: AL = a character. Out: ZF set for a blank (space, tab, CR). Modifies: flags.
is_blank:
        cmp     al, ' '
        je      .yes
        cmp     al, 9
        je      .yes
        cmp     al, 13
.yes:
        ret

; ---- output ----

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

; clock_agreed
; In: CH, CL, DH = the real-time clock's hours, minutes, seconds;
; dos_before = DOS's time before (INT 21h function 2Ch's CX, DX).
; Out: CF clear when DOS's clock was less than a second from the real-time
; clock's (across midnight too), set when not. Modifies: AX, BX.
clock_agreed:
        push    cx
        push    dx
        mov     al, 60
        mul     ch
        xor     ch, ch
        add     cx, ax                  ; CX = the clock's minute of the day
        mov     bx, [dos_before]        ; BH = DOS's hours, BL = its minutes
        mov     al, 60
        mul     bh
        xor     bh, bh
        add     ax, bx                  ; AX = DOS's minute of the day
        sub     ax, cx                  ; AX = the minutes DOS was ahead
        cmp     ax, -1439
        jne     .not_past_midnight
        mov     ax, 1                   ; DOS past midnight, the clock not
.not_past_midnight:
        cmp     ax, 1439
        jne     .not_before_midnight
        mov     ax, -1                  ; the clock past midnight, DOS not
.not_before_midnight:
        inc     ax
        cmp     ax, 2
        ja      .apart                  ; more than a minute apart
        dec     ax
        mov     bl, 60
        imul    bl                      ; AX = those minutes in seconds
        mov     bl, dh
        xor     bh, bh
        sub     ax, bx
        mov     bl, [dos_before + 3]
        add     ax, bx                  ; AX = the seconds DOS was ahead
        mov     bx, 100
        imul    bx                      ; AX = in hundredths, -11900 to 11900
        mov     bl, [dos_before + 2]
        xor     bh, bh
        add     ax, bx                  ; and DOS's hundredths
        add     ax, 99
        cmp     ax, 199
        jb      .agreed                 ; -99 to +99 hundredths
.apart:
        stc
        jmp     .end
.agreed:
        clc
.end:
        pop     dx
        pop     cx
        ret

; two_digits
; In: AL = 0 to 99, DI -> where its two digits go. Out: the digits and a
; ':' there (a '$' after the third number: time_text ends so), DI past
; them. Modifies: AX, DI.
two_digits:
        aam                             ; AH = the tens, AL = the ones
        add     ax, '00'
        xchg    al, ah
        stosw
        inc     di                      ; past the ':' (or the '$')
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

msg_usage       db "KORVECHK ", KORVE_VERSION, ": is the KORVE interrupt manager resident, and counting at", 13, 10
                db "its 200.03 Hz? KORVECHK asks and measures without changing anything.", 13, 10
                db 13, 10
                db "KORVECHK [/?] [/T]", 13, 10
                db "  /?  this help; nothing is checked", 13, 10
                db "  /T  sets the DOS clock from the real-time clock (it falls behind with", 13, 10
                db "      KORVE, about 104 s a day); KORVE is not checked", 13, 10
                db 13, 10
                db "Exit status for IF ERRORLEVEL: 0 resident and counting at 200.03 Hz,", 13, 10
                db "1 not resident, 2 resident but counting at another rate (start KORVE again),", 13, 10
                db "3 resident but its count has stopped (restart the PC), 4 this help,", 13, 10
                db "5 an unknown option. With /T: 0 the clock set, 6 no real-time clock,", 13, 10
                db "7 DOS refused its time or date, 8 DOS did not keep the time.", 13, 10, "$"
msg_unknown     db "KORVECHK: unknown option: $"
msg_unknown_end db 13, 10, "Type KORVECHK /? for its options.", 13, 10, "$"
msg_absent      db "KORVE is not resident.", 13, 10, "$"
msg_counting    db "KORVE is resident, counting at $"
msg_hz_end      db " Hz.", 13, 10, "$"
msg_wrong       db "KORVE is resident but counts at $"
msg_wrong_end   db " Hz instead of 200.03 Hz.", 13, 10
                db "A program has reprogrammed the timer: start KORVE again to restore it.", 13, 10, "$"
msg_stopped     db "KORVE is resident but its count has stopped: a program took back the", 13, 10
                db "timer interrupt (INT 08h). Restart the machine and start KORVE again.", 13, 10, "$"

; /T's texts by KORVE_TIME_ answer: the text before the time it shows and
; the one after (0: no time shown).
time_texts      dw msg_time_set, msg_time_end
                dw msg_no_rtc, 0
                dw msg_refused, msg_refused_end
                dw msg_ignored, msg_ignored_end
                dw msg_already, msg_time_end        ; TIME_ALREADY
msg_time_set    db "The DOS clock is set from the real-time clock: $"
msg_time_end    db ".", 13, 10, "$"
msg_already     db "The DOS clock already kept the real-time clock's time: $"
msg_no_rtc      db "The real-time clock does not answer: the DOS clock was not set.", 13, 10, "$"
msg_refused     db "DOS refused the real-time clock's time ($"
msg_refused_end db ") or its date:", 13, 10
                db "the DOS clock was not set.", 13, 10, "$"
msg_ignored     db "DOS did not keep the time it was given ($"
msg_ignored_end db "):", 13, 10
                db "this DOS does not let a program set its clock.", 13, 10, "$"
time_text       db "00:00:00$"
dos_before      dw 0, 0         ; INT 21h function 2Ch's CX, DX before /T

usage_wanted    db 0
time_wanted     db 0
word_start      dw 0
rate_text       times 12 db 0   ; "1193182.00$" at the most
rate_digits     times 8 db 0
rate_digits_end:
