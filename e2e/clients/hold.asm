; HOLD hhhh: goes resident keeping hhhh paragraphs (hexadecimal) of its
; block, as any resident program of that size would; loaded with LH it
; takes that much of an upper-memory block. Exit status 0 (resident), 2 on
; a bad command line.
; Built with NASM (cpu 8086): nasm -f bin -o HOLD.COM hold.asm

        cpu     8086
        org     100h

        call    hex_argument
        jc      .bad
        mov     ax, 3100h
        int     21h
.bad:   mov     ax, 4C02h
        int     21h

%include "dos86.inc"
