// SET61: claims INT 61h for a resident handler that is a bare IRET, so it
// returns every register as it came, AX = 0 included: the case of a
// vector that some other program holds and that does not answer the
// presence test. Exit status 1 when that handler does not leave AX alone.
#include "dosio.h"

extern "C" const uint8_t iret_stub[1];
__asm__(".section .text\n"
        ".globl iret_stub\n"
        "iret_stub: iretw\n");
extern "C" char bss_end[];

int main()
{
    dos::set_vector(0x61, dos::cs(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(iret_stub)));
    uint16_t ax;
    __asm__ volatile("int $0x61" : "=a"(ax) : "a"(0) : "memory", "cc");
    if (ax != 0) {
        return 1;
    }
    uint16_t paragraphs = static_cast<uint16_t>((static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bss_end)) + 15) / 16);
    __asm__ volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs) : "memory");
    return 1;
}
