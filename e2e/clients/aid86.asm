; AID86 <mode> [file]: what a run on an 8086 or 286 core needs, in 8086
; instructions only (the other test clients are 386 code).
;   C  clears the screen as the shell's CLS does: video mode 3 set again
;      (no file)
;   S  the text screen as SCRDUMP writes it: 4000 bytes from B800:0000,
;      then the cursor column and row of page 0 (BIOS data 0040:0050)
;   V  this program's PSP segment (2 bytes), the 256 vectors (1024 bytes),
;      then per DOS memory block its segment (2 bytes) and its 16-byte
;      header, first to last ('Z'), at most 64 blocks
;   T  timer channel 0 latched over and over for three BIOS ticks: the
;      highest count seen and the number of reads (2 bytes each); a count
;      above 5965 means channel 0 does not divide by 5965
; Exit status 0 when the file was written, 1 otherwise.
; Built with NASM (cpu 8086 rejects anything newer): nasm -f bin -o AID86.COM aid86.asm

        cpu     8086
        org     100h

start:
        mov     si, 81h
        call    skip_blanks
        mov     bl, [si]                ; the mode letter
        inc     si
        cmp     bl, 'C'
        je      clear
        call    skip_blanks
        mov     dx, si                  ; the file name, NUL-terminated below
.name:  mov     al, [si]
        cmp     al, ' '
        jbe     .named
        inc     si
        jmp     .name
.named: mov     byte [si], 0
        cmp     dx, si
        je      fail                    ; no file name
        mov     [name], dx
        mov     di, buffer
        cmp     bl, 'S'
        je      screen
        cmp     bl, 'V'
        je      vectors
        cmp     bl, 'T'
        je      timer
fail:   mov     ax, 4C01h
        int     21h

clear:
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; copy_far
;   In: DS:SI source, ES:DI destination, CX bytes.  Out: DI past the copy.
;   Modifies: SI, DI, CX, flags. DS is put back to CS.
copy_far:
        cld
        rep movsb
        push    cs
        pop     ds
        ret

screen:
        push    cs
        pop     es
        mov     ax, 0B800h
        mov     ds, ax
        xor     si, si
        mov     cx, 4000
        call    copy_far
        mov     ax, 40h
        mov     ds, ax
        mov     si, 50h
        mov     cx, 2
        call    copy_far
        jmp     save

vectors:
        push    cs
        pop     es
        mov     ax, cs
        stosw
        xor     ax, ax
        mov     ds, ax
        xor     si, si
        mov     cx, 1024
        call    copy_far
        mov     ah, 52h                 ; list of lists: the first block's segment at ES:BX-2
        int     21h
        mov     ax, [es:bx-2]
        push    cs
        pop     es
        mov     dx, 64
.block: stosw                           ; the block's segment, then its header
        mov     ds, ax
        xor     si, si
        mov     cx, 16
        call    copy_far
        mov     ds, ax
        mov     bl, [0]
        mov     cx, [3]
        push    cs
        pop     ds
        cmp     bl, 'M'
        jne     save                    ; 'Z' ends the chain; anything else is left to the host
        add     ax, cx
        inc     ax
        dec     dx
        jnz     .block
        jmp     save

timer:
        push    cs
        pop     es
        xor     ax, ax
        mov     ds, ax
        mov     si, [46Ch]              ; BIOS tick count, low word
        add     si, 3
        xor     bx, bx                  ; highest count
        xor     cx, cx                  ; reads
.latch: mov     al, 0                   ; latch counter 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        cmp     ax, bx
        jbe     .lower
        mov     bx, ax
.lower: inc     cx
        cmp     si, [46Ch]
        jne     .latch
        mov     ax, bx
        stosw
        mov     ax, cx
        stosw

; save
;   In: [name] -> file name, DI -> end of the data in buffer.  Ends the program.
save:
        push    cs
        pop     ds
        mov     dx, [name]
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      fail
        mov     bx, ax
        mov     cx, di
        sub     cx, buffer
        mov     dx, buffer
        mov     ah, 40h
        int     21h
        jc      fail
        cmp     ax, cx
        jne     fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h

%include "dos86.inc"

name:   dw      0
buffer:
