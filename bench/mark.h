/* mark(): the bench's mark between two measured calls. It writes the
 * caller's SP (as before the call of mark itself) to port 80h and SS to
 * port 81h; korve-bench takes the lowest stack byte written between two
 * marks, and their instructions. One definition for each compiler the
 * stack clients are built with. Modifies: AX. */
#ifdef __BCC__
void mark();
#asm
        .text
_mark:
        mov     ax,sp
        add     ax,*2
        out     $80,ax
        mov     ax,ss
        out     $81,ax
        ret
#endasm
#elif defined(__WATCOMC__)
/* Inline code: SP is the caller's own. */
void mark(void);
#pragma aux mark = "mov ax,sp" "out 80h,ax" "mov ax,ss" "out 81h,ax" \
    __modify __exact [__ax]
#else
#define mark() __asm__ volatile("movw %%sp, %%ax\n\toutw %%ax, $0x80\n\tmovw %%ss, %%ax\n\toutw %%ax, $0x81" \
                                : : : "ax", "memory")
#endif
