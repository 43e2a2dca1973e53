# Client start-up. In: DOS's .COM entry state (CS = DS = ES = SS = PSP, IP = 100h).
# Zeroes .bss (DOS does not), clears the upper half of ESP for compiled code,
# calls main() and ends the program with its result as the exit status.
        .code16
#include "zero_bss.inc"
        .section .startup, "ax"
        .globl _start
_start:
        ZERO_BSS
        movzwl  %sp, %esp
        calll   main
        movb    $0x4c, %ah
        int     $0x21
