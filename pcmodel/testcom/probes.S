# Interrupt handlers and the processor class probe of the model's test program.
# Tiny model: CS = DS = the program's segment, so handlers reach their data
# through CS overrides and never depend on DS.
        .code16
        .text

        .globl isr_ticks, kbd_count, kbd_last, old08, old09
isr_ticks:  .word 0
kbd_count:  .word 0
kbd_last:   .word 0
old08:      .long 0
old09:      .long 0

# timer_isr: INT 08h. In: IRQ 0. Counts in isr_ticks, chains to old08 (which
# sends the end of interrupt). Modifies: nothing.
        .globl timer_isr
timer_isr:
        incw    %cs:isr_ticks
        pushfw
        lcallw  *%cs:old08
        iretw

# kbd_isr: INT 09h. In: IRQ 1. Stores the byte at port 60h in kbd_last,
# counts it, chains to old09. Modifies: nothing.
        .globl kbd_isr
kbd_isr:
        pushw   %ax
        inb     $0x60, %al
        movb    %al, %cs:kbd_last
        incw    %cs:kbd_count
        popw    %ax
        pushfw
        lcallw  *%cs:old09
        iretw

# soft_isr: INT 60h. In: BX. Out: AX = BX xor 5A5Ah. Modifies: AX.
        .globl soft_isr
soft_isr:
        movw    %bx, %ax
        xorw    $0x5A5A, %ax
        iretw

# processor_class: 86 when PUSH SP pushes the decremented SP, 286 when FLAGS
# bits 12-15 cannot be set, else 386. 8086 instructions only.
# Out: EAX. Modifies: EAX, EBX. FLAGS restored.
        .globl processor_class
processor_class:
        pushfw
        movw    %sp, %ax
        pushw   %sp
        popw    %bx
        cmpw    %ax, %bx
        jne     1f
        pushfw
        popw    %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        jz      2f
        movl    $386, %eax
        jmp     3f
1:      movl    $86, %eax
        jmp     3f
2:      movl    $286, %eax
3:      popfw
        retl
