# Register probes: issue one software interrupt with every register loaded
# from probe_in and store every register, as the interrupt returned them,
# into probe_out. The tests compare the two to see what a handler changed.
#
# In:  probe_in (struct probe_regs in probe.h): EAX..EBP, DS, ES, FS, GS, FLAGS.
# Out: probe_out: the same registers after the interrupt, and SP.
# Uses: its own stack only. Called with calll from C++; returns with retl,
# every register of the caller preserved, DF clear.
        .code16
        .text

        .macro PROBE vector
        .globl probe_\vector
probe_\vector:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %cs:probe_in+38
        movl    %cs:probe_in+8, %ecx
        movl    %cs:probe_in+12, %edx
        movl    %cs:probe_in+16, %esi
        movl    %cs:probe_in+20, %edi
        movl    %cs:probe_in+24, %ebp
        movw    %cs:probe_in+30, %es
        movw    %cs:probe_in+32, %fs
        movw    %cs:probe_in+34, %gs
        movl    %cs:probe_in+0, %eax
        movl    %cs:probe_in+4, %ebx
        pushw   %cs:probe_in+36
        movw    %cs:probe_in+28, %ds
        popfw
        int     $\vector
        movw    %sp, %cs:probe_out+38
        pushfw
        popw    %cs:probe_out+36
        movl    %eax, %cs:probe_out+0
        movl    %ebx, %cs:probe_out+4
        movl    %ecx, %cs:probe_out+8
        movl    %edx, %cs:probe_out+12
        movl    %esi, %cs:probe_out+16
        movl    %edi, %cs:probe_out+20
        movl    %ebp, %cs:probe_out+24
        movw    %ds, %cs:probe_out+28
        movw    %es, %cs:probe_out+30
        movw    %fs, %cs:probe_out+32
        movw    %gs, %cs:probe_out+34
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cld
        sti
        retl
        .endm

        PROBE 0x61
        PROBE 0x05
        PROBE 0x23
        PROBE 0x24
        PROBE 0x21

        .bss
        .globl probe_in, probe_out
probe_in:
        .space  40
probe_out:
        .space  40
