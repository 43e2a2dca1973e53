; GIVE08: puts INT 08h back to the handler that the resident manager found
; there (old_timer_vector), through INT 21h function 25h, and ends: what a
; program does that restores the vectors it found when it started, after
; KORVE was started from its DOS shell. The manager's count stops; the BIOS
; count goes on. Exit status 0, 1 when no manager is resident.
; 8086 instructions only.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

start:
        KORVE_INSTALLED
        jnz     .absent
        push    ds
        mov     ds, ax
        mov     dx, [KORVE_OFF_OLD_TIMER_VECTOR]
        mov     ax, [KORVE_OFF_OLD_TIMER_VECTOR + 2]
        mov     ds, ax                  ; DS:DX = the handler the manager found
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     ax, 4C00h
        int     21h
.absent:
        mov     ax, 4C01h
        int     21h
