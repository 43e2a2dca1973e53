; HIGH prog [args]: runs the .COM `prog` with `args` the way the shell's LOADHIGH does: the
; upper-memory blocks linked into the memory chain (INT 21h 5803h) and the
; allocation strategy set to upper memory first (5801h, 80h), so that DOS
; gives the program the largest upper-memory block; both put back after.
; Exit status: the program's own, 255 when the EXEC failed, 254 on a bad
; command line.
; Built with NASM (cpu 8086): nasm -f bin -o HIGH.COM high.asm

        cpu     8086
        org     100h

KEEP    equ     40h                     ; paragraphs kept while the program runs

start:
        mov     sp, KEEP * 16
        mov     bx, KEEP
        call    keep_block
        mov     si, 81h
        call    skip_blanks
        call    take_word
        jc      .bad
        mov     [prog], dx
        mov     di, tail + 1            ; the rest of the tail, after a blank
        mov     al, ' '
        stosb
        mov     cl, [80h]
        xor     ch, ch
        add     cx, 81h                 ; CX -> the tail's CR
        sub     cx, si                  ; the bytes after the word and its end
        jbe     .copied                 ; the word ended the tail
        cld
        rep movsb
.copied:
        mov     al, 0Dh
        stosb
        mov     ax, di
        sub     ax, tail + 2
        mov     [tail], al
        mov     ax, 5800h               ; the strategy and the link as they are
        int     21h
        mov     [strategy], ax
        mov     ax, 5802h
        int     21h
        mov     [link], al
        mov     ax, 5803h
        mov     bx, 1
        int     21h
        mov     ax, 5801h
        mov     bx, 80h
        int     21h
        mov     dx, [prog]
        mov     bx, params
        call    exec_program
        mov     al, 0FFh
        jc      .back
        mov     ah, 4Dh
        int     21h
.back:  push    ax
        mov     ax, 5801h
        mov     bx, [strategy]
        int     21h
        mov     ax, 5803h
        mov     bl, [link]
        mov     bh, 0
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h
.bad:   mov     ax, 4CFEh
        int     21h

%include "dos86.inc"

prog:     dw    0
strategy: dw    0
link:     db    0
params:   dw    0                       ; environment: a copy of this one
          dw    tail, 0
          dw    5Ch, 0
          dw    6Ch, 0
tail:     times 128 db 0
