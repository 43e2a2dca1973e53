; STAMPA.COM: korve.inc's KORVE_STAMP and KORVE_STAMP_US on the real
; manager, with the runs and the lines of STAMPG/STAMPB (stampcli.c), so
; that one suite checks all three. The command tail's first letter:
;   S  for k = 0 to 11929: wait two ticks, spend k LOOP turns with
;      interrupts on, KORVE_STAMP: "S tttttttt pppp k"; where the BIOS
;      count moved from the second wait to the stamp, the same k again
;   I  the same with interrupts off from the tick to the stamp, k to 7999
;   U  KORVE_STAMP_US on pairs: "U ft fp tt tp us", the table of edges of
;      stampcli.c and 400 pairs from a 16-bit xorshift sequence
;   P  "RB ss ll hh" for 4 read-backs before any stamp, "KNOWN k", 20
;      stamps, "L cccc" (channel 0 by a counter latch), "US n" (first to
;      last)
; Numbers in hexadecimal. Exit status 0, 1 without the manager.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

start:
        cld
        KORVE_INSTALLED
        jz      .present
        mov     si, t_absent
        call    puts
        mov     ax, 4C01h
        int     21h
.present:
        mov     es, ax                  ; ES:BX -> tick_count from here on
        mov     si, 81h
.blank:
        lodsb
        cmp     al, ' '
        je      .blank
        cmp     al, 'S'
        je      .sweep_on
        cmp     al, 'I'
        je      .sweep_off
        cmp     al, 'U'
        je      .us
        call    probe
        jmp     .exit
.sweep_on:
        mov     word [count], 11930
        mov     byte [off], 0
        call    sweep
        jmp     .exit
.sweep_off:
        mov     word [count], 8000
        mov     byte [off], 1
        call    sweep
        jmp     .exit
.us:
        call    us_table
.exit:
        mov     ax, 4C00h
        int     21h

; The BIOS tick count's low word in AX. Modifies AX.
bios_word:
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        pop     es
        ret

; sweep: [count] stamps and more, ES:BX -> tick_count, [off] 1 for
; interrupts off from the tick to the stamp. Modifies AX, CX, DX, SI, DI.
sweep:
        mov     di, stamp
        KORVE_STAMP es, bx              ; the first stamp asks the timer
        mov     word [k], 0
.next:
        mov     ax, [k]
        cmp     ax, [count]
        jae     .done
        mov     ax, 1
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx         ; may begin as a tick comes
        call    bios_word
        mov     [bios], ax
        mov     ax, 1
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx         ; begins just after one
        cmp     byte [off], 0
        je      .spend
        cli
.spend:
        mov     cx, [k]
        jcxz    .take
.turn:
        loop    .turn
.take:
        KORVE_STAMP es, bx
        call    bios_word
        cmp     ax, [bios]
        jne     .again
        inc     word [k]
.again:
        sti
        call    put_stamp
        jmp     .next
.done:
        ret

; put_stamp: "S tttttttt pppp k" for the stamp at DS:DI. Modifies AX,
; CX, DX, SI.
put_stamp:
        push    bx
        mov     si, t_s
        call    puts
        mov     ax, [di]
        mov     dx, [di + 2]
        call    hex32
        call    space
        mov     ax, [di + 4]
        call    hex16
        call    space
        mov     al, [di + 6]
        call    hex_digit
        call    newline
        pop     bx
        ret

; us_line: stamp_a and stamp_b (ticks and phase filled in) through
; KORVE_STAMP_US: "U ft fp tt tp us". Modifies AX, BX, CX, DX, SI, DI.
us_line:
        mov     word [stamp_a + 6], 1
        mov     word [stamp_b + 6], 1
        mov     si, t_u
        call    puts
        mov     ax, [stamp_a]
        mov     dx, [stamp_a + 2]
        call    hex32
        call    space
        mov     ax, [stamp_a + 4]
        call    hex16
        call    space
        mov     ax, [stamp_b]
        mov     dx, [stamp_b + 2]
        call    hex32
        call    space
        mov     ax, [stamp_b + 4]
        call    hex16
        call    space
        mov     si, stamp_a
        mov     di, stamp_b
        KORVE_STAMP_US
        call    hex32
        jmp     newline

; xorshift: AX = the next of a 16-bit xorshift sequence (7, 9, 8).
; Modifies AX, CX, flags.
xorshift:
        mov     ax, [x]
        mov     cx, ax
        push    cx
        mov     cl, 7
        shl     ax, cl
        pop     cx
        xor     ax, cx
        mov     cx, ax
        push    cx
        mov     cl, 9
        shr     ax, cl
        pop     cx
        xor     ax, cx
        mov     cx, ax
        push    cx
        mov     cl, 8
        shl     ax, cl
        pop     cx
        xor     ax, cx
        mov     [x], ax
        ret

; A phase from the sequence: AX mod 5965. Modifies AX, CX, DX.
phase:
        call    xorshift
        xor     dx, dx
        mov     cx, 5965
        div     cx
        mov     ax, dx
        ret

us_table:
        mov     bp, edges
.edge:
        cmp     bp, edges_end
        jae     .random
        mov     ax, [bp]
        mov     [stamp_a], ax
        mov     ax, [bp + 2]
        mov     [stamp_a + 2], ax
        mov     ax, [bp + 4]
        mov     [stamp_a + 4], ax
        mov     ax, [bp + 6]
        mov     [stamp_b], ax
        mov     ax, [bp + 8]
        mov     [stamp_b + 2], ax
        mov     ax, [bp + 10]
        mov     [stamp_b + 4], ax
        call    us_line
        add     bp, 12
        jmp     .edge
.random:
        mov     word [k], 400
.pair:
        call    xorshift
        mov     [stamp_a + 2], ax
        call    xorshift
        mov     [stamp_a], ax
        call    phase
        mov     [stamp_a + 4], ax
        call    xorshift
        and     ax, 0Fh                 ; up to 0FFFFFh ticks later
        mov     dx, ax
        call    xorshift
        add     ax, [stamp_a]
        adc     dx, [stamp_a + 2]
        mov     [stamp_b], ax
        mov     [stamp_b + 2], dx
        call    phase
        mov     [stamp_b + 4], ax
        call    us_line
        dec     word [k]
        jnz     .pair
        ret

; probe: what the machine gives (see the head). ES:BX -> tick_count.
probe:
        pushf
        cli
        mov     cx, 4
.rb:
        push    cx
        mov     al, 0C2h
        out     43h, al
        in      al, 40h
        mov     [rb], al
        in      al, 40h
        mov     [rb + 1], al
        in      al, 40h
        mov     [rb + 2], al
        push    bx
        mov     si, t_rb
        call    puts
        mov     al, [rb]
        call    hex8
        call    space
        mov     al, [rb + 1]
        call    hex8
        call    space
        mov     al, [rb + 2]
        call    hex8
        call    newline
        pop     bx
        pop     cx
        loop    .rb
        popf
        mov     di, stamps
        mov     cx, 20
.take:
        KORVE_STAMP es, bx
        add     di, KORVE_STAMP_BYTES
        loop    .take
        push    bx
        mov     si, t_known
        call    puts
        mov     al, [stamps + 6]
        call    hex_digit
        call    newline
        pop     bx
        mov     di, stamps
        mov     cx, 20
.print:
        push    cx
        call    put_stamp
        pop     cx
        add     di, KORVE_STAMP_BYTES
        loop    .print
        pushf
        cli
        mov     al, 0                   ; counter latch, channel 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        popf
        mov     si, t_l
        call    line16
        mov     si, stamps
        mov     di, stamps + 19 * KORVE_STAMP_BYTES
        KORVE_STAMP_US
        mov     si, t_us
        jmp     line32

; hex8: AL as two hexadecimal digits. Modifies AX, CX, DX.
hex8:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    hex_digit
        pop     ax
        jmp     hex_digit

        KORVE_STAMP_CODE
%include "e2e/clients/hexout.inc"

t_absent db     "NO KORVE", 13, 10, 0
t_s     db      "S ", 0
t_u     db      "U ", 0
t_rb    db      "RB ", 0
t_known db      "KNOWN ", 0
t_l     db      "L ", 0
t_us    db      "US ", 0

; The table of edges of stampcli.c: from ticks, phase; to ticks, phase.
edges:
        dd      100
        dw      10
        dd      100
        dw      10
        dd      100
        dw      10
        dd      100
        dw      11
        dd      100
        dw      0
        dd      101
        dw      0
        dd      100
        dw      5964
        dd      101
        dw      0
        dd      100
        dw      0
        dd      99
        dw      0
        dd      100
        dw      11
        dd      100
        dw      10
        dd      0FFFFFFF0h
        dw      2000
        dd      10h
        dw      1000
        dd      5
        dw      0
        dd      720115
        dw      2983
        dd      0
        dw      0
        dd      859124
        dw      3006
        dd      0
        dw      0
        dd      859124
        dw      3007
        dd      0
        dw      0
        dd      859125
        dw      0
        dd      7
        dw      0
        dd      6
        dw      0
        dd      0
        dw      0
        dd      0FFFFFFFFh
        dw      0
        dd      3
        dw      5964
        dd      859127
        dw      2969
        dd      3
        dw      5964
        dd      859127
        dw      2970
edges_end:

x       dw      0ACE1h
k       dw      0
count   dw      0
bios    dw      0
off     db      0
rb      db      0, 0, 0
        align   2
stamp   times KORVE_STAMP_BYTES db 0
stamp_a times KORVE_STAMP_BYTES db 0
stamp_b times KORVE_STAMP_BYTES db 0
stamps  times 20 * KORVE_STAMP_BYTES db 0
