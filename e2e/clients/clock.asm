; CLOCK B n | R: the DOS clock and the real-time clock, for the check of
; KORVECHK /T. B puts the BIOS tick count at 0040:006Ch back by n ticks
; (hexadecimal), as the slow BIOS clock does beside a real-time clock that
; nothing writes (a time set through INT 21h function 2Dh shows in
; DOSBox-X's real-time clock too); when it holds fewer, into the evening
; before (n less a day's 1800B0h ticks), so that the DOS time of day is n
; ticks behind at any hour (the DOS date is left as it was);
; R prints "RTC cf h m s" (INT 1Ah function 02h, its BCD as numbers) and
; then "DOS h m s c" (INT 21h function 2Ch). Lines to standard output,
; numbers in decimal. Exit status 0, 2 on a bad command.
; Built with NASM (cpu 8086).
        cpu     8086
        org     100h

%include "korve.inc"

        mov     si, 81h
        call    skip_blanks
        mov     al, [si]
        and     al, 0DFh
        cmp     al, 'B'
        je      back
        cmp     al, 'R'
        je      read
        mov     ax, 4C02h
        int     21h

back:   inc     si
        call    skip_blanks
        call    parse_hex
        jc      bad
        push    ds
        xor     bx, bx
        mov     ds, bx
        cli
        sub     [046Ch], ax
        sbb     word [046Eh], 0
        jnc     .kept
        add     word [046Ch], 00B0h     ; fewer than n: a day's ticks on
        adc     word [046Eh], 0018h
.kept:  sti
        pop     ds
        jmp     done
bad:    mov     ax, 4C02h
        int     21h

read:   KORVE_PRINT msg_rtc
        mov     ah, 02h
        clc
        int     1Ah
        mov     al, 0
        adc     al, 0
        call    number_al               ; CF
        mov     al, ch
        call    bcd_al
        mov     al, cl
        call    bcd_al
        mov     al, dh
        call    bcd_al
        KORVE_PRINT msg_dos
        mov     ah, 2Ch
        int     21h
        mov     al, ch
        call    number_al
        mov     al, cl
        call    number_al
        mov     al, dh
        call    number_al
        mov     al, dl
        call    number_al
done:   KORVE_PRINT msg_end
        mov     ax, 4C00h
        int     21h

; bcd_al: AL, a BCD byte, as number_al prints it. Modifies: AX.
bcd_al:
        mov     ah, al
        and     al, 0Fh
        shr     ah, 1
        shr     ah, 1
        shr     ah, 1
        shr     ah, 1                   ; AH = the tens
        aad                             ; AL = AH * 10 + AL
; number_al: a blank and AL in decimal. Modifies: AX.
number_al:
        KORVE_PRINT msg_blank
        push    dx
        xor     ah, ah
        xor     dx, dx
        KORVE_PRINT_DEC
        pop     dx
        ret

msg_rtc         db "RTC$"
msg_dos         db 13, 10, "DOS$"
msg_blank       db " $"
msg_end         db 13, 10, "$"

%include "dos86.inc"
