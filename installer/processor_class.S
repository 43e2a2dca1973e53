# processor_class: tells 8086-class, 286 and 386-class processors apart.
# 8086 code, called by the start-up before any 386 instruction may run.
# In:  nothing (near call). Out: AX = 86, 286 or 386 (signed 16-bit).
# Uses: AX, BX. Modifies: FLAGS, which keeps the value loaded by the FLAGS
#       test (bits 12-15 as the processor accepted them) and is not put back.
        .code16
        .arch   i8086
        .text
        .globl  processor_class
        .type   processor_class, @function
processor_class:
        # An 8086 pushes SP after decrementing it; later processors push the
        # value SP had before the push.
        movw    %sp, %ax
        pushw   %sp
        popw    %bx
        cmpw    %ax, %bx
        jne     1f
        # A 286 in real mode keeps FLAGS bits 12-15 at 0.
        pushfw
        popw    %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        jz      2f
        movw    $386, %ax
        ret
1:      movw    $86, %ax
        ret
2:      movw    $286, %ax
        ret
        .size   processor_class, . - processor_class
