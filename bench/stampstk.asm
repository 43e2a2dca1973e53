; STMPSTKA.COM: korve.inc's stamp macros between marks, for korve-bench's
; instruction and stack figures, in the order of stampstk.c: the first
; KORVE_STAMP (it asks the timer), a second one, KORVE_STAMP_US over a few
; clocks, over 59 minutes, and one too long; then nothing (the marks' own
; cost). A mark writes SP to port 80h and SS to port 81h, keeping AX.
; Exit status 0, 1 when no manager is resident.
        cpu     8086
        bits    16
        org     100h

%include "korve.inc"

%include "mark.inc"

start:
        KORVE_INSTALLED
        jz      .present
        mov     ax, 4C01h
        int     21h
.present:
        mov     es, ax                  ; ES:BX -> tick_count
        mov     di, stamp_a
        MARK
        KORVE_STAMP es, bx
        MARK
        mov     di, stamp_b
        KORVE_STAMP es, bx
        MARK
        mov     si, stamp_a
        KORVE_STAMP_US
        MARK
        mov     si, stamp_c
        mov     di, stamp_d
        KORVE_STAMP_US
        MARK
        xchg    si, di
        KORVE_STAMP_US
        MARK
        MARK
        mov     ax, 4C00h
        int     21h

        KORVE_STAMP_CODE

saved_ax        dw 0
stamp_a         times KORVE_STAMP_BYTES db 0
stamp_b         times KORVE_STAMP_BYTES db 0
stamp_c         dd 1000
                dw 4000, 1
stamp_d         dd 1000 + 708100
                dw 17, 1
