; KITSTKA.COM: each macro of korve.inc once, between two marks, for
; korve-bench's stack figures (as KITSTK.COM does for korve.h). A mark
; writes SP to port 80h and SS to port 81h without touching the stack; the
; bench takes the lowest stack byte written between two marks, outside
; hardware interrupts. The macros come in the order of the bench's table;
; the plain moves between a mark and its macro write no stack. The bench's
; real-time clock reads 00:00:30, so the first KORVE_TIME_FROM_RTC sets the
; time alone and the second, with DOS's clock put at 23:59:20, the date too.
; Exit status 0, 1 when no manager is resident.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

%include "mark.inc"

start:
        MARK
        KORVE_INSTALLED
        MARK
        jz      resident
        mov     ax, 4C01h
        int     21h
resident:
        mov     [ticks_seg], ax
        mov     [ticks_off], bx
        KORVE_DETECT
        MARK
        KORVE_CALL KORVE_SVC_GET_TICKS
        MARK
        mov     es, [ticks_seg]
        mov     bx, [ticks_off]
        KORVE_READ_TICKS es, bx
        MARK
        KORVE_ELAPSED cx, si
        MARK
        mov     ax, 1000                ; below the limit: the longer path
        xor     dx, dx
        KORVE_TICKS_TO_MS
        MARK
        KORVE_MS_TO_TICKS
        MARK
        mov     ax, 2
        xor     dx, dx
        KORVE_WAIT_TICKS es, bx
        MARK
        KORVE_CHECK_RATE es, bx
        MARK
        KORVE_CALL KORVE_SVC_PAUSE_PTR
        MARK
        mov     es, ax
        KORVE_TAKE_PAUSE es, bx
        MARK
        KORVE_PRINT dash
        MARK
        mov     ax, 0FFFFh
        mov     dx, ax
        KORVE_PRINT_DEC
        MARK
        KORVE_TIME_FROM_RTC
        mov     ah, 2Dh                 ; DOS at 23:59:20, more than 12 hours
        mov     cx, 173Bh               ; past the bench's real-time clock
        mov     dx, 1400h               ; (00:00:30): the date's turn
        int     21h                     ; (its frame is within the above's)
        MARK
        KORVE_TIME_FROM_RTC
        MARK
        mov     ax, 4C00h
        int     21h

saved_ax        dw 0
ticks_seg       dw 0
ticks_off       dw 0
dash            db "-$"
