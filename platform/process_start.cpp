// The process start-up's C++ half, on a 386 or later once startup.S has set
// up the segments and the stack and processor_class has answered: saves the
// vectors that the exit processing puts back, then runs the installer. The
// installer returns only when a manager is already resident; the program
// then ends normally with ALREADY_INSTALLED_STATUS.
#include "console.h"
#include "dos.h"
#include "installer.h"

extern "C" [[noreturn]] void process_start()
{
    save_exit_vectors();
    console_init();
    run_installer();
    exit_program(ALREADY_INSTALLED_STATUS);
}
