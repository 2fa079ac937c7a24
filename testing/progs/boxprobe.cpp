// A windowed program's last-resort report, for the tests of the display
// desktop's message box: a real box on a display, standard error without.
#include "startup/startup.h"
#include "win32/user.h"

namespace boxprobe {

int main(int argc, char **argv) {
    // A window call links the display desktop in, as in any windowed program.
    GetSystemMetrics(SM_CXSCREEN);
    winfatal(argc > 1 ? argv[1] : "no text");
}

} // namespace boxprobe

VY_PROGRAM(boxprobe::main)
