; KORVE client kit 1.0. MIT licence: see LICENSE.TXT.
; first.asm: a first client of the KORVE manager (INTERFAC.TXT).
        cpu     8086
        org     100h
%include "korve.inc"
        KORVE_INSTALLED                 ; ZF: resident, AX:BX -> tick_count
        jnz     absent
        mov     es, ax
        KORVE_READ_TICKS es, bx         ; DX:AX = tick_count
        mov     si, ax
        mov     di, dx                  ; DI:SI = the count before the wait
        mov     ax, 500
        xor     dx, dx
        KORVE_MS_TO_TICKS               ; DX:AX = ticks that last 500 ms
        add     ax, 1
        adc     dx, 0                   ; and one more: see the wait
        KORVE_WAIT_TICKS es, bx         ; CF set: the count has stopped
        jc      stopped
        KORVE_READ_TICKS es, bx
        KORVE_ELAPSED di, si            ; DX:AX = the ticks it took
        KORVE_PRINT took
        KORVE_PRINT_DEC
        KORVE_PRINT ticks
        KORVE_TICKS_TO_MS
        KORVE_PRINT_DEC
        KORVE_PRINT ms
        mov     ax, 4C00h
        int     21h
absent: KORVE_PRINT not_resident
        mov     ax, 4C01h
        int     21h
stopped:
        KORVE_PRINT count_stopped
        mov     ax, 4C02h
        int     21h
took    db "A wait for at least 500 ms took $"
ticks   db " ticks, $"
ms      db " ms.", 13, 10, "$"
not_resident  db "KORVE is not resident.", 13, 10, "$"
count_stopped db "KORVE's count has stopped: restart the machine.", 13, 10, "$"
