; BLKRUN n file prog: runs the .COM `prog` in a memory block of exactly n
; paragraphs (n in hexadecimal) and appends what happened to `file`, one line:
;   N=n L=largest E=exec S=status W=walk G=changed O=owner K=kept B=block
;   U=guard C=first ...
; all in hexadecimal:
;   L  the largest free block just before the EXEC (DOS gives it to a .COM);
;   E  0 when the EXEC ran the program, else DOS's error code (8: too little
;      memory), and then S, O and K are 0;
;   S  the exit status word of function 4Dh (AH 0 normal end, 3 resident);
;   W  1 when the memory chain, walked from its first block after the
;      program ended, is made of 'M' blocks, each ending where the next
;      starts, up to a 'Z' block, and the guard block's header is as it was;
;   G  words of the guard block that no longer hold their pattern, and C
;      the guard offsets of the first CHANGES of them;
;   O, K  owner and size of the block the program was given, read after it
;      ended (O = the block's own segment: it stayed resident with K
;      paragraphs; O = 0: the block is free again);
;   B, U  the segments of the program's block (its PSP) and of the guard.
; The layout it makes first: every free block taken, the biggest one cut so
; that a free block of n paragraphs lies between it and a guard block of
; GUARD paragraphs that this program owns and fills with a pattern; a free
; hole of HOLE paragraphs below for the environment copy that the EXEC
; makes. DOS loads a .COM into the largest free block: the one of n.
; Exit status 0 when the line was written, 1 when the layout could not be
; made, 2 on a bad command line.
; Built with NASM (cpu 8086): nasm -f bin -o BLKRUN.COM blkrun.asm

        cpu     8086
        org     100h

KEEP    equ     80h                     ; paragraphs this program keeps: code, data, stack
HOLE    equ     60h                     ; the environment copy's hole
GUARD   equ     1000h                   ; 64 KiB: whatever lands past the block by up to 64 KiB shows
MAXTAKE equ     16                      ; free blocks taken at most
CHANGES equ     4                       ; changed guard words listed at most
PATTERN equ     0A55Ah

start:
        mov     sp, KEEP * 16
        mov     bx, KEEP
        call    keep_block
        jc      layout_failed
        mov     si, 81h
        call    skip_blanks
        call    parse_hex
        jc      bad_line
        mov     [want], ax
        call    skip_blanks
        call    take_word
        jc      bad_line
        mov     [file], dx
        call    skip_blanks
        call    take_word
        jc      bad_line
        mov     [prog], dx

; The layout.
        mov     ah, 48h
        mov     bx, HOLE
        int     21h
        jc      layout_failed
        mov     [hole], ax
        xor     di, di                  ; every free block, biggest remembered
.take:  mov     ah, 48h
        mov     bx, 0FFFFh
        int     21h                     ; fails, BX = the largest free block
        test    bx, bx
        jz      .taken
        mov     ah, 48h
        int     21h
        jc      layout_failed
        cmp     bx, [big_size]
        jbe     .smaller
        mov     [big_size], bx
        mov     [big_seg], ax
.smaller:
        inc     di
        cmp     di, MAXTAKE
        jb      .take
.taken: mov     bx, [big_size]          ; the biggest, cut to leave n + 1 + GUARD + 1 behind it
        sub     bx, [want]
        jc      layout_failed
        sub     bx, GUARD + 2
        jbe     layout_failed
        mov     es, [big_seg]
        mov     ah, 4Ah
        int     21h
        jc      layout_failed
        mov     ah, 48h                 ; the program's block, for now
        mov     bx, [want]
        int     21h
        jc      layout_failed
        mov     [block], ax
        mov     ah, 48h                 ; the guard: what the cut left after it
        mov     bx, GUARD
        int     21h
        jc      layout_failed
        mov     [guard], ax
        mov     es, ax
        mov     cx, GUARD * 8           ; words
        xor     di, di
        mov     ax, PATTERN
        cld
        rep stosw
        mov     es, [block]
        mov     ah, 49h
        int     21h
        mov     es, [hole]
        mov     ah, 49h
        int     21h
        mov     ax, [guard]             ; the guard's header, for the check after
        dec     ax
        mov     ds, ax
        mov     si, 0
        push    cs
        pop     es
        mov     di, guard_head
        mov     cx, 8
        rep movsw
        push    cs
        pop     ds
        mov     ah, 48h
        mov     bx, 0FFFFh
        int     21h
        mov     [largest], bx

; The program, with an empty command tail and the environment copied.
        mov     dx, [prog]
        mov     bx, params
        call    exec_program
        jnc     .ran
        mov     [exec], ax
        jmp     report
.ran:   mov     ah, 4Dh
        int     21h
        mov     [status], ax
        mov     ax, [block]
        dec     ax
        mov     es, ax
        mov     ax, [es:1]
        mov     [owner], ax
        mov     ax, [es:3]
        mov     [kept], ax

report:
        call    walk
        mov     [walked], al
        mov     es, [guard]             ; the guard's pattern
        xor     di, di
        mov     cx, GUARD * 8
        xor     dx, dx
        mov     bx, first
.cmp:   cmp     word [es:di], PATTERN
        je      .same
        inc     dx
        cmp     bx, first + 2 * CHANGES
        jae     .same
        mov     [bx], di
        add     bx, 2
.same:  add     di, 2
        loop    .cmp
        mov     [changed], dx
        push    cs
        pop     es
        mov     di, line
        mov     ax, 'N='
        mov     bx, [want]
        call    put_field
        mov     ax, 'L='
        mov     bx, [largest]
        call    put_field
        mov     ax, 'E='
        mov     bx, [exec]
        call    put_field
        mov     ax, 'S='
        mov     bx, [status]
        call    put_field
        mov     ax, 'W='
        mov     bl, [walked]
        mov     bh, 0
        call    put_field
        mov     ax, 'G='
        mov     bx, [changed]
        call    put_field
        mov     ax, 'O='
        mov     bx, [owner]
        call    put_field
        mov     ax, 'K='
        mov     bx, [kept]
        call    put_field
        mov     ax, 'B='
        mov     bx, [block]
        call    put_field
        mov     ax, 'U='
        mov     bx, [guard]
        call    put_field
        mov     si, first
        mov     dx, [changed]
.list:  test    dx, dx
        jz      .listed
        cmp     si, first + 2 * CHANGES
        jae     .listed
        mov     ax, 'C='
        mov     bx, [si]
        call    put_field
        add     si, 2
        dec     dx
        jmp     .list
.listed:
        mov     ax, 0A0Dh
        stosw
        mov     dx, [file]              ; appended to the file
        mov     ax, 3D01h
        int     21h
        jnc     .opened
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      layout_failed
.opened:
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     cx, di
        sub     cx, line
        mov     dx, line
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h

layout_failed:
        mov     ax, 4C01h
        int     21h
bad_line:
        mov     ax, 4C02h
        int     21h

; walk: the memory chain from its first block (INT 21h 52h).
;   Out: AL = 1 when every block is 'M' up to a 'Z', within 200 blocks, and
;   the guard's header is as it was; else 0. Modifies: AX, BX, CX, SI, DI, ES, flags.
walk:
        mov     ah, 52h
        int     21h
        mov     ax, [es:bx - 2]
        mov     cx, 200
.next:  mov     es, ax
        mov     bl, [es:0]
        cmp     bl, 'Z'
        je      .end
        cmp     bl, 'M'
        jne     .bad
        add     ax, [es:3]
        inc     ax
        loop    .next
.bad:   mov     al, 0
        ret
.end:   mov     ax, [guard]
        dec     ax
        mov     es, ax
        xor     di, di
        mov     si, guard_head
        mov     cx, 8
        repe cmpsw
        jne     .bad
        mov     al, 1
        ret

; put_field: "XX=hhhh " at ES:DI.
;   In: AX = the two letters (AL first), BX = the value. Out: DI past it.
;   Modifies: AX, CX, DI, flags.
put_field:
        stosw
        mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     bx, cl
        pop     cx
        mov     al, bl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   stosb
        loop    .digit
        mov     al, ' '
        stosb
        ret

%include "dos86.inc"

want:     dw    0
file:     dw    0
prog:     dw    0
hole:     dw    0
big_seg:  dw    0
big_size: dw    0
block:    dw    0
guard:    dw    0
largest:  dw    0
exec:     dw    0
status:   dw    0
owner:    dw    0
kept:     dw    0
changed:  dw    0
first:    times CHANGES dw 0
walked:   db    0
empty_tail: db  0, 0Dh
params:   dw    0                       ; environment: a copy of this one
          dw    empty_tail, 0
          dw    5Ch, 0
          dw    6Ch, 0
guard_head: times 16 db 0
line:
