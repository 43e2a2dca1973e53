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
