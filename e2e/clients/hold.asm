; HOLD hhhh: goes resident keeping hhhh paragraphs (hexadecimal) of its
; block, as any resident program of that size would; loaded with LH it
; takes that much of an upper-memory block. Exit status 0 (resident), 2 on
; a bad command line.
; Built with NASM (cpu 8086): nasm -f bin -o HOLD.COM hold.asm

        cpu     8086
        org     100h

        mov     si, 81h
        xor     dx, dx                  ; the paragraphs
        xor     bx, bx                  ; digits seen
.blank: lodsb
        cmp     al, ' '
        je      .blank
.digit: sub     al, '0'
        cmp     al, 9
        jbe     .add
        sub     al, 'A' - '0' - 10
        cmp     al, 10
        jb      .done
        cmp     al, 15
        ja      .done
.add:   mov     cl, 4
        shl     dx, cl
        or      dl, al
        inc     bx
        lodsb
        jmp     .digit
.done:  test    bx, bx
        jz      .bad
        mov     ax, 3100h
        int     21h
.bad:   mov     ax, 4C02h
        int     21h
