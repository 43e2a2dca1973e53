# Client start-up. In: DOS's .COM entry state (CS = DS = ES = SS = PSP, IP = 100h).
# Zeroes .bss (DOS does not), clears the upper half of ESP for compiled code,
# calls main() and ends the program with its result as the exit status.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        cld
        movw    $bss_start, %di
        movw    $bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %sp, %esp
        calll   main
        movb    $0x4c, %ah
        int     $0x21
