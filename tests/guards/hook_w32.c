/* A DOS extender program that asks for the tick hook: korve.h's Watcom
 * 386 layer must stop the build with the reason in the error. */
#include "korve.h"

static void routine(void)
{
}

int main(void)
{
    return korve_hook_install(0, routine, 4);
}
