; QUIT: ends at once with status 0, its stack moved into its own PSP first,
; so that it writes nothing in memory: the control program of the memory
; group, whose runs show what DOS itself writes past a small block.
; Built with NASM (cpu 8086): nasm -f bin -o QUIT.COM quit.asm

        cpu     8086
        org     100h

        mov     sp, 100h                ; the command tail, inside any block
        mov     ax, 4C00h
        int     21h
