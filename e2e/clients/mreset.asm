; MRESET m: what other programs do to the mouse driver, then ends:
;   0  INT 33h function 00h, the reset most mouse programs start with;
;   2  INT 33h function 21h, the software reset;
;   C  its own event routine (function 0Ch, every event), then function 0Ch
;      with mask 0 before it ends, as a careful program leaves the driver.
; Exit status 0, 2 on a bad command line.
; Built with NASM (cpu 8086): nasm -f bin -o MRESET.COM mreset.asm

        cpu     8086
        org     100h

        mov     si, 81h
.blank: lodsb
        cmp     al, ' '
        je      .blank
        cmp     al, '0'
        je      reset
        cmp     al, '2'
        je      soft_reset
        cmp     al, 'C'
        je      own_routine
        mov     ax, 4C02h
        int     21h

reset:  xor     ax, ax
        int     33h
        jmp     done
soft_reset:
        mov     ax, 21h
        int     33h
        jmp     done
own_routine:
        push    cs
        pop     es
        mov     dx, routine
        mov     cx, 7Fh
        mov     ax, 0Ch
        int     33h
        xor     cx, cx
        mov     ax, 0Ch
        int     33h
done:   mov     ax, 4C00h
        int     21h

routine:
        retf
