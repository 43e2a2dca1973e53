; ENDTEST.COM: the model DOS's program end on each path, for its own suite.
; The program points its PSP's termination address (0Ah) at `term`, sets
; INT 23h and 24h handlers of its own, then ends as the first character of
; its command tail says:
;   A INT 21h 4Ch (AL = 05h)     B INT 21h 00h      C INT 20h
;   D INT 21h 31h (10h paragraphs kept)
;   E..I a Ctrl-Break (the test presses it before the run) at its first
;        INT 21h 02h, with INT 23h doing: E IRET, F STC IRET, G CLC RETF,
;        H STC RETF, I STC RETF 2; then 'x' three times and 4Ch (AL = 00h)
;   J the shell's INT 23h kept (no handler of its own), then as E
;   K a create on A: (write-protected: INT 24h), the handler answering
;        Abort (AL = 2)
; What the handlers see goes to the intra-application area 0040:00F0:
;   F0 term's runs, F2 SS at term, F4/F6 INT 23h at term, F8 FLAGS at
;   term, FA INT 23h handler's runs, FC AX it was given, FE INT 24h's runs
        cpu     8086
        org     100h
        mov     ax, [0Ah]
        mov     [orig], ax
        mov     ax, [0Ch]
        mov     [orig + 2], ax
        mov     word [0Ah], term
        mov     [0Ch], cs
        mov     al, [82h]
        mov     [job], al
        mov     dx, crit
        mov     ax, 2524h
        int     21h
        mov     bx, handlers
        mov     al, [job]
        cmp     al, 'E'
        jb      .ends
        cmp     al, 'I'
        ja      .ends
        sub     al, 'E'
        xor     ah, ah
        shl     ax, 1
        add     bx, ax
        mov     dx, [bx]
        mov     ax, 2523h
        int     21h
.ends:
        mov     al, [job]
        cmp     al, 'A'
        je      end_4c
        cmp     al, 'B'
        je      end_00
        cmp     al, 'C'
        je      end_20
        cmp     al, 'D'
        je      end_31
        cmp     al, 'K'
        je      end_critical
        mov     cx, 3
.x:     mov     dl, 'x'
        mov     ah, 02h
        int     21h
        loop    .x
        mov     ax, 4C00h
        int     21h
end_4c: mov     ax, 4C05h
        int     21h
end_00: mov     ah, 00h
        int     21h
end_20: int     20h
end_31: mov     dx, 10h
        mov     ax, 3100h
        int     21h
end_critical:
        mov     dx, file
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        mov     ax, 4C09h               ; not reached: DOS aborts
        int     21h

term:   push    ax                      ; DOS's stack and registers here
        push    ds
        pushf
        mov     ax, 40h
        mov     ds, ax
        inc     word [0F0h]
        mov     [0F2h], ss
        pop     ax
        mov     [0F8h], ax
        push    ax
        push    es
        xor     ax, ax
        mov     es, ax
        mov     ax, [es:23h * 4]
        mov     [0F4h], ax
        mov     ax, [es:23h * 4 + 2]
        mov     [0F6h], ax
        pop     es
        popf
        pop     ds
        pop     ax
        jmp     far [cs:orig]

brk_count:
        push    ds
        push    bx
        mov     bx, 40h
        mov     ds, bx
        inc     word [0FAh]
        mov     [0FCh], ax
        pop     bx
        pop     ds
        ret
brk_iret:
        call    brk_count
        iret
brk_stc_iret:
        call    brk_count
        stc
        iret
brk_clc_retf:
        call    brk_count
        clc
        retf
brk_stc_retf:
        call    brk_count
        stc
        retf
brk_stc_retf2:
        call    brk_count
        stc
        retf    2

crit:   push    ds
        push    bx
        mov     bx, 40h
        mov     ds, bx
        inc     word [0FEh]
        pop     bx
        pop     ds
        mov     al, 2                   ; Abort
        iret

handlers: dw brk_iret, brk_stc_iret, brk_clc_retf, brk_stc_retf, brk_stc_retf2
file:   db      "A:\END.TXT", 0
orig:   dd      0
job:    db      0
