// HOOK09: stays resident with an INT 09h handler that only passes each
// keyboard interrupt on to the handler it found, the way a keyboard
// utility loaded after the manager sits in front of it.
#include "dosio.h"

extern "C" dos::far_ptr old09;
dos::far_ptr old09;

extern "C" char hook09_entry[];
__asm__(".section .text\n"
        ".globl hook09_entry\n"
        "hook09_entry: ljmpw *%cs:old09\n");
extern "C" char bss_end[];

int main()
{
    old09 = dos::get_vector(0x09);
    dos::set_vector(0x09, dos::cs(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hook09_entry)));
    uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(bss_end) + 15) / 16);
    __asm__ volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs) : "memory");
    return 1;
}
