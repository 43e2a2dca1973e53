; SETPIT hhhh: programs timer channel 0 in mode 3 with the divisor hhhh
; (hexadecimal; 0 is 65536, the BIOS's own 18.2 Hz) and ends, as a game or
; a player does that leaves its own rate behind, or puts back the standard one.
; Exit status 0, 2 on a bad command line.
; Built with NASM (cpu 8086): nasm -f bin -o SETPIT.COM setpit.asm

        cpu     8086
        org     100h

        call    hex_argument
        jc      .bad
        cli
        mov     al, 36h                 ; channel 0, low byte then high byte, mode 3
        out     43h, al
        mov     al, dl
        out     40h, al
        mov     al, dh
        out     40h, al
        sti
        mov     ax, 4C00h
        int     21h
.bad:   mov     ax, 4C02h
        int     21h

%include "dos86.inc"
