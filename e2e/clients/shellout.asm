; SHELLOUT command: a program with a "DOS shell" of its own, as editors and
; games have: it hooks INT 08h for its own timing (passing every interrupt
; on), runs the command through COMMAND.COM /C (the user's shell), and when
; the shell returns puts back the INT 08h vector it saved, as such programs
; do before they end. A resident program started from that shell loses its
; hook of INT 08h here. Exit status 0, 1 when the shell did not run.
; Built with NASM (cpu 8086): nasm -f bin -o SHELLOUT.COM shellout.asm

        cpu     8086
        org     100h

KEEP    equ     100h                    ; paragraphs kept while the shell runs

start:
        mov     sp, KEEP * 16
        mov     bx, KEEP
        call    keep_block
        mov     si, 80h                 ; the shell's tail: " /C" and this one's
        mov     di, tail + 4
        xor     ch, ch
        mov     cl, [si]
        inc     si
        add     byte [tail], cl
        cld
        rep movsb
        mov     byte [di], 0Dh
        mov     ax, 3508h
        int     21h
        mov     [old08], bx
        mov     [old08 + 2], es
        mov     dx, handler
        mov     ax, 2508h
        int     21h
        mov     dx, shell
        mov     bx, params
        call    exec_program
        mov     al, 0
        jnc     .ran
        mov     al, 1
.ran:   push    ax
        lds     dx, [old08]             ; INT 08h as it was before this program
        mov     ax, 2508h
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h

handler:
        jmp     far [cs:old08]

%include "dos86.inc"

old08:  dd      0
shell:  db      "Z:\COMMAND.COM", 0
params: dw      0                       ; environment: a copy of this one
        dw      tail, 0
        dw      5Ch, 0
        dw      6Ch, 0
tail:   db      3, " /C"
        times 128 db 0
