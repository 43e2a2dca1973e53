// The two helpers that g++ may call for block copies and clears even in
// freestanding code; nothing else of a C library is linked.
#include "dosio.h"

extern "C" void* memcpy(void* dst, const void* src, size_t n)
{
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    while (n--) {
        *d++ = *s++;
    }
    return dst;
}

extern "C" void* memset(void* dst, int c, size_t n)
{
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (n--) {
        *d++ = static_cast<uint8_t>(c);
    }
    return dst;
}
