; The boot sector of the release floppy. The floppy holds files only: a PC
; started from it says so, waits for a key and asks the BIOS to boot again
; (INT 19h), from the next drive once the floppy is out.
; mformat (mtools) writes the BIOS parameter block into offsets 0Bh-3Dh
; and keeps the rest; the jump at 0 goes past it. KORVE_VERSION (a string, from the build) names the
; release in the message.
; In: the BIOS's boot conventions: loaded at 0000:7C00h, DL = the drive.
; Uses: INT 10h function 0Eh, INT 16h function 00h, INT 19h.
        cpu     8086
        bits    16
        org     7C00h

        jmp     short start
        nop
        db      "MSDOS5.0"              ; the OEM name, which mformat keeps
        times   3Eh - ($ - $$) db 0     ; the BIOS parameter block

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     si, message
.next:
        lodsb
        test    al, al
        jz      .wait
        mov     ah, 0Eh                 ; teletype output, page 0
        mov     bx, 0007h
        int     10h
        jmp     .next
.wait:
        xor     ah, ah                  ; a key
        int     16h
        int     19h                     ; boot again

message db      13, 10, "This floppy holds KORVE ", KORVE_VERSION, " for DOS and cannot start the PC.", 13, 10
        db      "Remove it and press a key.", 13, 10, 0

        times   510 - ($ - $$) db 0
        dw      0AA55h
