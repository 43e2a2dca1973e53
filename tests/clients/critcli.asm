; CRITCLI.COM: a client that meets a critical error on a write.
; It calls function 0 when a manager is resident (so the manager's INT 24h
; handler is in force), then creates the file named in its command tail
; (A:\CRIT.TXT when none), writes 5 bytes to it and closes it, asks DOS for
; the extended error (59h), and goes on: it writes what each call answered
; to CRITCLI.OUT in the current folder, one line a call, and ends with 0.
;   P=AX of function 0 (0000 when no manager)
;   C=CF AX of the create, W=CF AX of the write, K=CF AX of the close
;   (a dash for a call not made: no handle), E=AX of 59h
        cpu     8086
        org     100h
%include "korve.inc"

start:
        cld
        mov     di, report
        mov     al, 'P'
        call    put_tag
        KORVE_DETECT
        jz      .have
        xor     ax, ax
.have:  call    put_hex
        call    put_eol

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
        mov     bx, ax                  ; the handle, when there is one
        pushf
        mov     dl, 'C'
        call    put_result
        popf
        jc      .no_handle
        mov     ah, 40h
        mov     cx, data_len
        mov     dx, data
        int     21h
        mov     dl, 'W'
        call    put_result
        mov     ah, 3Eh
        int     21h
        mov     dl, 'K'
        call    put_result
        jmp     .ext
.no_handle:
        mov     al, 'W'
        call    put_none
        mov     al, 'K'
        call    put_none
.ext:   mov     ah, 59h
        xor     bx, bx
        int     21h
        push    ax
        mov     al, 'E'
        call    put_tag
        pop     ax
        call    put_hex
        call    put_eol

        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, out_name
        int     21h
        jc      .end
        mov     bx, ax
        mov     ah, 40h
        mov     cx, di
        sub     cx, report
        mov     dx, report
        int     21h
        mov     ah, 3Eh
        int     21h
.end:   mov     ax, 4C00h
        int     21h

; put_result: DL = tag; CF and AX as the call left them. Writes "t=c xxxx"
; and a line end. Modifies AX, DI, flags.
put_result:
        pushf
        push    ax
        mov     al, dl
        call    put_tag
        pop     ax
        popf
        push    ax
        mov     al, '0'
        adc     al, 0
        stosb
        mov     al, ' '
        stosb
        pop     ax
        call    put_hex
        jmp     put_eol

; put_none: AL = tag; writes "t=- ----". Modifies AX, DI.
put_none:
        call    put_tag
        mov     ax, '- '
        stosw
        mov     ax, '--'
        stosw
        stosw
        jmp     put_eol

; put_tag: AL = tag; writes "t=". Modifies DI.
put_tag:
        stosb
        mov     al, '='
        stosb
        ret

; put_hex: AX as four hex digits. Modifies DI; keeps AX.
put_hex:
        push    ax
        push    cx
        mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   stosb
        pop     ax
        loop    .digit
        pop     cx
        pop     ax
        ret

; put_eol: CR LF. Modifies DI.
put_eol:
        push    ax
        mov     ax, 0A0Dh
        stosw
        pop     ax
        ret

default_name    db 'A:\CRIT.TXT', 0
out_name        db 'CRITCLI.OUT', 0
data            db 'DATA', 0Dh
data_len        equ $ - data
report:
