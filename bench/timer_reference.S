# Hand-written yardstick for the timer handler: the same work with nothing
# spared. Linked at offset 0 into a raw binary that the benchmark places at
# the start of a segment of its own and hooks on INT 08h; its data share that
# segment, and the benchmark fills ref_data_segment, ref_old_vector and
# ref_tick_count before the first interrupt.
#
# In:  IRQ 0, IF clear. Out: every register and the flags as they were.
# Uses: ref_tick_count (counted), ref_old_vector (every 11th count chained).
        .code16
        .text
        .globl  ref_timer_handler
ref_timer_handler:
        pushl   %eax                    # the nine-register frame
        pushl   %ebx
        pushl   %ecx
        pushl   %edx
        pushw   %es
        pushw   %ds
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movw    %cs:ref_data_segment, %ds
        cli
        movl    ref_tick_count, %eax
        incl    %eax
        shldl   $16, %eax, %edx         # DX = the new high word
        movw    %dx, ref_tick_count + 2 # high word first
        movw    %ax, ref_tick_count
        xorl    %edx, %edx
        divl    ref_eleven              # EDX = count mod 11
        testw   %dx, %dx
        jz      1f
        movb    $0x20, %al              # non-specific end of interrupt
        outb    %al, $0x20
2:      sti
        popl    %ebp
        popl    %edi
        popl    %esi
        popw    %ds
        popw    %es
        popl    %edx
        popl    %ecx
        popl    %ebx
        popl    %eax
        iretw
1:      pushfw                          # the previous handler ends the interrupt
        lcallw  *ref_old_vector
        jmp     2b

        .balign 4
        .globl  ref_data_segment, ref_tick_count, ref_old_vector, ref_eleven
ref_data_segment:
        .word   0
        .word   0
ref_tick_count:
        .long   0
ref_old_vector:
        .long   0
ref_eleven:
        .long   11
