#include "handlers.h"

// Defined apart from the timer body so that the compiler cannot fold it:
// DIV then takes it from memory, one instruction where an immediate costs two
// on the path that runs 200 times a second.
extern "C" const uint32_t BIOS_CHAIN_RATIO = 11;
