; SETPIT [n]: sets timer channel 0 to divisor n (decimal, 0 to 65535; none
; or 0 is 65536, the BIOS's 18.2 Hz) in mode 3, as a game or a player does
; when it ends, and ends with status 0. Nothing else: the vectors stay.
; 8086 instructions only.
        cpu     8086
        bits    16
        org     100h

start:
        mov     si, 81h
        xor     bx, bx                  ; the divisor
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
.digit:
        sub     al, '0'
        cmp     al, 9
        ja      .program                ; CR or anything else ends the number
        xor     ah, ah
        xchg    ax, bx
        mov     cx, 10
        mul     cx
        add     bx, ax                  ; BX = 10 * BX + the digit
        lodsb
        jmp     .digit
.program:
        cli
        mov     al, 36h                 ; channel 0, low then high byte, mode 3
        out     43h, al
        mov     al, bl
        out     40h, al
        mov     al, bh
        out     40h, al
        sti
        mov     ax, 4C00h
        int     21h
