; HOOKSTKA.COM: the tick hook's routines and the pacer's macros of
; korve.inc between marks, for korve-bench (as HOOKSTK.COM does for
; korve.h, in its order). A mark writes SP to port 80h and SS to port 81h
; without touching the stack. Exit status 0, 1 when no manager is resident.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

%include "mark.inc"

start:
        KORVE_INSTALLED
        jz      resident
        mov     ax, 4C01h
        int     21h
resident:
        mov     es, ax
        mov     si, bx                  ; ES:SI -> tick_count
        mov     ax, 12
        xor     dx, dx
        KORVE_WAIT_TICKS es, si
        mov     bx, hook
        mov     ax, empty
        mov     cx, 4
        MARK
        call    korve_hook_install
        MARK
        mov     di, pacer
        mov     ax, 1
        MARK
        KORVE_PACE_START es, si
        MARK
late:
        mov     ax, [es:si]
        sub     ax, [pacer + korve_pacer.next]
        cmp     ax, 3
        jl      late                    ; late by 3 periods
        MARK
        KORVE_PACE_WAIT es, si
        MARK
        MARK
        KORVE_PACE_WAIT es, si
        MARK
        mov     ax, 40
        xor     dx, dx
        KORVE_WAIT_TICKS es, si
        mov     bx, hook
        MARK
        call    korve_hook_remove
        MARK
        mov     ax, 12
        xor     dx, dx
        KORVE_WAIT_TICKS es, si
        mov     ax, 4C00h
        int     21h

empty:
        ret

        KORVE_HOOK_ROUTINES

saved_ax        dw 0
pacer           times korve_pacer_size db 0
hook            times korve_hook_size db 0
