# KORVE client kit 1.0. MIT licence: see LICENSE.TXT.
# Client start-up for a one-segment .COM built by gcc or g++ -m16 and linked
# by com.ld. In: DOS's .COM entry state (CS = DS = ES = SS = the program
# segment prefix, IP = 100h). Zeroes .bss (DOS does not), clears the upper
# half of ESP for compiled code, runs the C++ global constructors (the
# .init_array that com.ld gathers), calls main() and ends the program with
# main's result as the exit status. Global destructors are not run.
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
        movw    $init_array_start, %si
1:      cmpw    $init_array_end, %si
        jae     2f
        calll   *(%si)          # compiled code keeps SI
        addw    $4, %si
        jmp     1b
2:      calll   main
        movb    $0x4c, %ah
        int     $0x21

# g++ registers each global object's destructor here; the program ends
# through DOS without running them, so the registration is only accepted.
        .text
        .globl  __cxa_atexit
__cxa_atexit:
        xorl    %eax, %eax
        retl
        .data
        .globl  __dso_handle
__dso_handle:
        .long   0
