; HOOKA.COM: the tick hook and the pacer of korve.inc (KORVE_HOOK_ROUTINES,
; KORVE_PACE_START, KORVE_PACE_WAIT) on the real manager, for the PC-model
; suite: the jobs and the lines of HOOKCLI.C (HOOKG.COM, HOOKB.COM), the
; same letters and numbers in hexadecimal:
;   R n k, S n k w, C n, E n how, P p f w, Q p
; Exit status 0, 1 when no manager is resident, 2 on a bad tail.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

start:
        cld
        KORVE_INSTALLED
        jz      .found
        mov     ax, 4C01h
        int     21h
.found:
        mov     [tick_seg], ax
        mov     [tick_off], bx
        mov     si, 81h
        call    skip_blanks
        mov     al, [si]
        mov     [job], al
        inc     si
        mov     di, arg1
        call    number
        mov     di, arg2
        call    number
        mov     di, arg3
        call    number
        mov     al, [job]
        cmp     al, 'R'
        je      job_r
        cmp     al, 'S'
        je      job_r
        cmp     al, 'C'
        je      job_c
        cmp     al, 'E'
        je      job_e
        cmp     al, 'P'
        je      job_p
        cmp     al, 'Q'
        je      job_q
        mov     ax, 4C02h
        int     21h

; ---- R n k, S n k w: the rate, a slow routine ----
job_r:
        cmp     byte [job], 'S'
        jne     .fast
        mov     ax, [arg3]
        mov     [work], ax
.fast:
        call    read_ticks
        mov     [t0], ax
        mov     [t0 + 2], dx
        call    install
        mov     si, msg_install
        call    line_ax
        call    install
        mov     si, msg_again
        call    line_ax
        mov     ax, [arg2]
        call    wait_calls
        mov     bx, hook
        call    korve_hook_remove
        mov     si, msg_remove
        call    line_ax
        mov     bx, hook
        call    korve_hook_remove
        mov     si, msg_remove_again
        call    line_ax
        call    report
        xor     di, di
.stamp:
        cmp     di, [arg2]
        jae     .done
        cmp     di, 16
        jae     .done
        mov     ax, di
        call    hex_digit_name          ; "S<i>"
        mov     si, name
        mov     bx, di
        shl     bx, 1
        shl     bx, 1
        mov     ax, [stamps + bx]
        mov     dx, [stamps + bx + 2]
        push    di
        call    out_line
        pop     di
        inc     di
        jmp     .stamp
.done:
        mov     ax, 4C00h
        int     21h

; ---- C n: a removal after another program hooked INT 08h ----
job_c:
        call    read_ticks
        mov     [t0], ax
        mov     [t0 + 2], dx
        call    install
        mov     si, msg_install
        call    line_ax
        cli
.hooked:
        call    vector_is_hook
        jne     .other
        sti
        hlt
        cli
        jmp     .hooked
.other:
        sti
        mov     bx, hook
        call    korve_hook_remove
        mov     si, msg_remove1
        call    line_ax
        cli
        mov     ax, [hook + korve_hook.calls]
        sti
        mov     [calls1], ax
        add     ax, 4
        call    wait_calls
        mov     si, msg_calls1
        mov     ax, [calls1]
        xor     dx, dx
        call    out_line
        cli
.back:
        call    vector_is_hook
        je      .again
        sti
        hlt
        cli
        jmp     .back
.again:
        sti
        mov     bx, hook
        call    korve_hook_remove
        mov     si, msg_remove2
        call    line_ax
        call    report
        mov     ax, 4C00h
        int     21h

; ---- E n how: ended with the hook in ----
job_e:
        call    install
        mov     si, msg_install
        call    line_ax
        mov     ax, 3
        call    wait_calls
        mov     ax, [arg2]
        cmp     ax, 1
        je      .deep
        cmp     ax, 2
        je      .fn00
        cmp     ax, 3
        je      .int20
        cmp     ax, 4
        je      .output
        cmp     ax, 5
        je      .create
        mov     ax, 4C03h
        int     21h
.deep:
        mov     cx, 6
        call    deep
.fn00:
        mov     ah, 00h
        int     21h
.int20:
        int     20h
.output:
        mov     dl, '.'
        mov     ah, 02h
        int     21h
        jmp     .output
.create:
        mov     dx, file
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        mov     si, msg_not_ended
        call    line_ax
        mov     ax, 4C03h
        int     21h

; deep: CX calls down, then INT 21h 4Ch with AL = 07h.
deep:
        loop    .down
        mov     ax, 4C07h
        int     21h
.down:
        call    deep
        ret

; ---- P p f w: a pacer over frames of varying work ----
job_p:
        call    read_ticks
        mov     si, msg_start
        call    out_line
        mov     es, [tick_seg]
        mov     bx, [tick_off]
        mov     di, pacer
        mov     ax, [arg1]
        KORVE_PACE_START es, bx
        mov     ax, [pacer + korve_pacer.next]
        mov     dx, [pacer + korve_pacer.next + 2]
        mov     si, msg_first
        call    out_line
        mov     ax, [arg1]
        mov     cx, 3
        mul     cx
        mov     [three_p], ax
        mov     word [frame], 0
.frame:
        mov     ax, [frame]
        cmp     ax, [arg2]
        jae     .done
        cmp     ax, 40
        jae     .done
        mul     word [arg3]
        div     word [three_p]
        mov     [work], dx              ; (i * w) % (3 * p) ticks of work
        call    read_ticks
        mov     [from], ax
.work:
        call    read_ticks
        sub     ax, [from]
        cmp     ax, [work]
        jb      .work
        call    read_ticks
        mov     [before], ax
        mov     [before + 2], dx
        mov     es, [tick_seg]
        mov     bx, [tick_off]
        mov     di, pacer
        KORVE_PACE_WAIT es, bx
        mov     [missed], ax
        mov     [missed + 2], dx
        call    read_ticks
        mov     [after], ax
        mov     [after + 2], dx
        mov     ax, [frame]
        call    frame_name
        mov     si, name
        call    puts
        mov     ax, [before]
        mov     dx, [before + 2]
        call    space_hex32
        mov     ax, [after]
        mov     dx, [after + 2]
        call    space_hex32
        mov     ax, [missed]
        mov     dx, [missed + 2]
        call    space_hex32
        mov     ax, [pacer + korve_pacer.next]
        mov     dx, [pacer + korve_pacer.next + 2]
        call    space_hex32
        call    newline
        inc     word [frame]
        jmp     .frame
.done:
        mov     ax, 4C00h
        int     21h

; ---- Q p: a pacer until the count stops ----
job_q:
        mov     es, [tick_seg]
        mov     bx, [tick_off]
        mov     di, pacer
        mov     ax, [arg1]
        KORVE_PACE_START es, bx
        xor     cx, cx
.frame:
        KORVE_PACE_WAIT es, bx
        jc      .stalled
        inc     cx
        jmp     .frame
.stalled:
        cmp     ax, KORVE_PACE_STALLED & 0FFFFh
        jne     .bad
        cmp     dx, KORVE_PACE_STALLED >> 16
        jne     .bad
        mov     ax, cx
        mov     si, msg_stalled
        call    line_ax
        mov     ax, [pacer + korve_pacer.next]
        mov     dx, [pacer + korve_pacer.next + 2]
        mov     si, msg_next
        call    out_line
        mov     ax, 4C00h
        int     21h
.bad:
        mov     ax, 4C04h
        int     21h

; ---- the routine and helpers ----

; The routine: notes the count at its first 16 calls; with [work], runs
; that many ticks.
routine:
        call    read_ticks
        mov     bx, [routine_calls]
        cmp     bx, 16
        jae     .counted
        shl     bx, 1
        shl     bx, 1
        mov     [stamps + bx], ax
        mov     [stamps + bx + 2], dx
.counted:
        inc     word [routine_calls]
        mov     cx, ax
.busy:
        call    read_ticks
        sub     ax, cx
        cmp     ax, [work]
        jb      .busy
        ret

; install: korve_hook_install of the routine every [arg1] ticks.
; Out: AX its answer. Modifies: AX, BX, CX.
install:
        mov     bx, hook
        mov     ax, routine
        mov     cx, [arg1]
        call    korve_hook_install
        ret

; read_ticks: DX:AX = tick_count. Modifies: AX, DX.
read_ticks:
        push    es
        push    bx
        mov     es, [tick_seg]
        mov     bx, [tick_off]
        KORVE_READ_TICKS es, bx
        pop     bx
        pop     es
        ret

; wait_calls: halts until the hook's calls reach AX. Keeps: AX.
wait_calls:
        cli
.more:
        cmp     [hook + korve_hook.calls], ax
        jae     .done
        sti
        hlt
        cli
        jmp     .more
.done:
        sti
        ret

; vector_is_hook: ZF set when INT 08h points at the hook. Modifies: AX.
vector_is_hook:
        push    es
        xor     ax, ax
        mov     es, ax
        cmp     word [es:20h], hook
        jne     .done
        mov     ax, ds
        cmp     [es:22h], ax
.done:
        pop     es
        ret

report:
        cli
        mov     ax, [hook + korve_hook.calls]
        mov     dx, [hook + korve_hook.calls + 2]
        sti
        mov     si, msg_calls
        call    out_line
        cli
        mov     ax, [hook + korve_hook.ticks]
        mov     dx, [hook + korve_hook.ticks + 2]
        sti
        mov     si, msg_ticks
        call    out_line
        cli
        mov     ax, [hook + korve_hook.skipped]
        mov     dx, [hook + korve_hook.skipped + 2]
        sti
        mov     si, msg_skipped
        call    out_line
        mov     ax, [t0]
        mov     dx, [t0 + 2]
        mov     si, msg_t0
        call    out_line
        call    read_ticks
        mov     si, msg_t1
        call    out_line
        ret

; line_ax: "name AX" as a 32-bit value. In: SI -> name.
line_ax:
        xor     dx, dx
        jmp     out_line

; out_line: "name value" and CR LF. In: SI -> name, DX:AX = value.
; Modifies: AX, BX, CX, DX, SI.
out_line:
        push    ax
        push    dx
        call    puts
        pop     dx
        pop     ax
        call    space_hex32
        jmp     newline

space_hex32:
        push    ax
        push    dx
        call    space
        pop     dx
        pop     ax
        jmp     hex32

; hex_digit_name: name = "S" and the hex digit of AX.
hex_digit_name:
        mov     byte [name], 'S'
        mov     bx, digits
        xlat
        mov     [name + 1], al
        mov     byte [name + 2], 0
        ret

; frame_name: name = "F" and the frame's character (0-9, A-Z, a-d).
frame_name:
        mov     byte [name], 'F'
        mov     bx, digits
        xlat
        mov     [name + 1], al
        mov     byte [name + 2], 0
        ret

skip_blanks:
        cmp     byte [si], ' '
        jne     .end
        inc     si
        jmp     skip_blanks
.end:
        ret

; number: the next hexadecimal number of the tail at SI into the word at
; DI (0 when none). Modifies: AX, BX, CX, SI.
number:
        call    skip_blanks
        xor     ax, ax
.digit:
        mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        jbe     .add
        sub     bl, 'A' - '0' - 10
        cmp     bl, 10
        jb      .done
        cmp     bl, 15
        ja      .done
.add:
        mov     cl, 4
        shl     ax, cl
        or      al, bl
        inc     si
        jmp     .digit
.done:
        mov     [di], ax
        ret

%include "e2e/clients/hexout.inc"

        KORVE_HOOK_ROUTINES

digits          db "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"
msg_install     db "INSTALL", 0
msg_again       db "AGAIN", 0
msg_remove      db "REMOVE", 0
msg_remove_again db "REMOVE_AGAIN", 0
msg_remove1     db "REMOVE1", 0
msg_remove2     db "REMOVE2", 0
msg_calls1      db "CALLS1", 0
msg_calls       db "CALLS", 0
msg_ticks       db "TICKS", 0
msg_skipped     db "SKIPPED", 0
msg_t0          db "T0", 0
msg_t1          db "T1", 0
msg_not_ended   db "NOT_ENDED", 0
msg_start       db "START", 0
msg_first       db "FIRST", 0
msg_stalled     db "STALLED", 0
msg_next        db "NEXT", 0
file            db "A:\HOOK.TXT", 0

        section .bss
tick_seg        resw 1
tick_off        resw 1
job             resb 1
arg1            resw 1
arg2            resw 1
arg3            resw 1
work            resw 1
routine_calls   resw 1
calls1          resw 1
t0              resd 1
stamps          resd 16
name            resb 4
frame           resw 1
three_p         resw 1
from            resw 1
before          resd 1
after           resd 1
missed          resd 1
pacer           resb korve_pacer_size
hook            resb korve_hook_size
