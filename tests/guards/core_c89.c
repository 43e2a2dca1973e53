/* korve.h's portable core on the path of a C89 compiler that is not GCC
 * (built with __GNUC__ undefined): offsetof from <stddef.h>, the kit's own
 * integer types, and <stdint.h> included after the header without a
 * conflict. Every core function is used, so none is left unused. */
#include "korve.h"
#include <stdint.h>

korve_u32 korve_core_use(korve_u32 from, korve_u32 to)
{
    uint32_t sum;
    korve_u16 offset = (korve_u16)KORVE_OFF_TICK_COUNT;
    korve_u8 function = (korve_u8)KORVE_SVC_TICKS_PTR;
    sum = korve_elapsed(from, to) + korve_ticks_to_ms(to) + korve_ms_to_ticks(from) + korve_mul_div(from, to, 7UL);
    sum += (korve_u32)korve_rate_class(sum) + offset + function;
    return sum + (korve_u32)sizeof(struct korve_block);
}
