/* put_char.h: the test clients' one character to standard output (INT 21h
 * function 02h) and the segment of their program segment prefix, as bcc,
 * gcc -m16 and Open Watcom build them, written apart from the kit so that a report of
 * the kit's calls does not go through the kit. Include after korve.h. */
#ifdef __BCC__
void put_char();
#asm
        .text
; put_char(c): INT 21h function 02h with DL = c. Keeps BP, SI, DI.
_put_char:
        push    bp
        mov     bp,sp
        mov     dx,4[bp]
        mov     ah,#$02
        int     $21
        pop     bp
        ret
#endasm
/* The program segment prefix: bcc's start-up keeps it (DS is not CS here). */
#define psp_segment() ((korve_u16)__psp)
#elif defined(__WATCOMC__) && defined(__386__)
/* Open Watcom under a DOS extender: the prefix is the selector _psp of
 * the C library; its base (DPMI 0006h) is the real-mode prefix's linear
 * address, which korve_peek16 reads through. */
#include <stdlib.h>
void put_char(int c);
#pragma aux put_char = "mov ah,2" "int 21h" parm [edx] modify exact [eax]
korve_u32 psp_base(unsigned sel);
#pragma aux psp_base = "mov eax,0006h" "int 31h" "shl ecx,16" "mov cx,dx" \
    parm [ebx] value [ecx] modify exact [eax ecx edx]
#define psp_segment() ((korve_u16)(psp_base(_psp) >> 4))
#elif defined(__WATCOMC__)
#include <stdlib.h>
/* put_char(c): INT 21h function 02h with DL = c. */
void put_char(int c);
#pragma aux put_char = "mov ah,2" "int 21h" __parm [__dx] __modify __exact [__ax]
/* The program segment prefix: Watcom's start-up keeps it in _psp (in an
 * .EXE neither CS nor DS is the PSP). */
#define psp_segment() ((korve_u16)_psp)
#else
static void put_char(int c)
{
    __asm__ volatile("int $0x21" : : "a"(0x0200), "d"((korve_u16)(c & 0xFF)) : "cc");
}
static korve_u16 psp_segment(void)
{
    korve_u16 cs;
    __asm__ volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}
#endif
