; CNT08: a resident program loaded after the manager that hooks INT 08h, as
; a screen saver or a clock utility does: it counts every INT 08h it sees in
; the doubleword at 0000:04F0h (the BIOS's inter-application area), then
; passes the interrupt on to the handler it found. RATE reads the count.
; Built with NASM (cpu 8086): nasm -f bin -o CNT08.COM cnt08.asm

        cpu     8086
        org     100h

start:  jmp     install

old08:  dd      0

handler:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        add     word [4F0h], 1
        adc     word [4F2h], 0
        pop     ax
        pop     ds
        jmp     far [cs:old08]
resident_end:

install:
        mov     ax, 3508h
        int     21h
        mov     [old08], bx
        mov     [old08 + 2], es
        xor     ax, ax
        mov     es, ax
        mov     [es:4F0h], ax
        mov     [es:4F2h], ax
        mov     dx, handler
        mov     ax, 2508h
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
