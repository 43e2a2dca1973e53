// CTORS.COM: global objects in a C++ client built with the reference's g++
// line on the kit's start-up (kit/crt0.s) and link script (kit/com.ld).
// Their constructors run before main, in the order of definition, after
// .bss is zeroed (the count they raise starts at 0 in .bss); they may call
// the kit (korve_installed). Their destructors, registered with
// __cxa_atexit, never run: the program ends through DOS.
//   Out: "Global constructors: 2 ran, in order 1, 2; KORVE resident before
//   main." (or "not resident"), exit status 0; a destructor would print
//   "A destructor ran."
#include "korve.h"

namespace {

korve_u16 constructed;          // .bss: 0 until a constructor counts

struct Marker {
    korve_u16 order;
    int resident;
    Marker() : order(++constructed), resident(korve_installed()) {}
    ~Marker() { korve_print("A destructor ran.\r\n"); }
};

Marker first_marker;
Marker second_marker;

}  // namespace

int main()
{
    korve_print("Global constructors: ");
    korve_print_dec(constructed);
    korve_print(" ran, in order ");
    korve_print_dec(first_marker.order);
    korve_print(", ");
    korve_print_dec(second_marker.order);
    korve_print(first_marker.resident ? "; KORVE resident" : "; KORVE not resident");
    korve_print(" before main.\r\n");
    return 0;
}
