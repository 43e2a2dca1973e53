; CRITCLI.COM: a client that meets a critical error on a write.
; It calls function 0 when a manager is resident (so the manager's INT 24h
; handler is in force), then creates the file named in its command tail
; (A:\CRIT.TXT when none), writes 5 bytes to it and closes it, asks DOS for
; the extended error (59h), and goes on to report on standard output what
; each call answered, one "name value" line each, in hexadecimal:
;   P    AX of function 0 (0000 when no manager)
;   CCF  CF of the create,  CAX  its AX
;   WCF  CF of the write,   WAX  its AX  } only when the create gave a handle
;   KCF  CF of the close                 }
;   E    AX of 59h
; 8086 instructions only.
        cpu     8086
        org     100h
%include "korve.inc"

start:
        cld
        KORVE_DETECT
        jz      .have
        xor     ax, ax
.have:  mov     si, name_p
        call    line16

        ; the name from the command tail, or the default
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.skip:  jcxz    .default
        cmp     byte [si], ' '
        jne     .name
        inc     si
        dec     cx
        jmp     .skip
.name:  mov     dx, si
        add     si, cx
        mov     byte [si], 0
        jmp     .create
.default:
        mov     dx, default_name
.create:
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        mov     [handle], ax
        mov     di, name_ccf
        call    report
        jc      .ext
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, data_len
        mov     dx, data
        int     21h
        mov     di, name_wcf
        call    report
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        mov     ax, 0
        adc     ax, 0
        mov     si, name_kcf
        call    line16
.ext:   mov     ah, 59h
        xor     bx, bx
        int     21h
        mov     si, name_e
        call    line16
        mov     ax, 4C00h
        int     21h

; report: CF and AX as a call left them; DI -> its two line names (CF's,
; then AX's, each NUL-terminated, the second right after the first).
; Writes both lines. Out: CF as the call left it. Modifies AX, BX, CX, DX, SI.
report:
        pushf
        push    ax                      ; the call's AX
        mov     ax, 0
        adc     ax, 0                   ; its CF
        mov     si, di
        call    line16
        mov     si, di
.next:  lodsb                           ; past the first name
        test    al, al
        jnz     .next
        pop     ax
        call    line16
        popf
        ret

%include "e2e/clients/hexout.inc"

default_name    db 'A:\CRIT.TXT', 0
data            db 'DATA', 0Dh
data_len        equ $ - data
name_p          db 'P ', 0
name_ccf        db 'CCF ', 0, 'CAX ', 0
name_wcf        db 'WCF ', 0, 'WAX ', 0
name_kcf        db 'KCF ', 0
name_e          db 'E ', 0
handle          dw 0
