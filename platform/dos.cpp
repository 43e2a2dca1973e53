#include "dos.h"

namespace {

constexpr uint8_t EXIT_VECTORS[] = {0x00, 0x04, 0x05, 0x06};
far_ptr saved_exit_vectors[sizeof EXIT_VECTORS];

// Puts back the vectors that the start-up found, as every exit of the program does.
void exit_processing()
{
    for (unsigned i = 0; i < sizeof EXIT_VECTORS; ++i) {
        set_vector(EXIT_VECTORS[i], saved_exit_vectors[i]);
    }
}

}  // namespace

void save_exit_vectors()
{
    for (unsigned i = 0; i < sizeof EXIT_VECTORS; ++i) {
        saved_exit_vectors[i] = get_vector(EXIT_VECTORS[i]);
    }
}

void exit_program(uint8_t status)
{
    exit_processing();
    dos_end(static_cast<uint16_t>(0x4C00 | status), 0);
}

void stay_resident(uint8_t status, uint16_t paragraphs)
{
    exit_processing();
    dos_end(static_cast<uint16_t>(0x3100 | status), paragraphs);
}
