// Test helper: writes each word of its argument vector followed by a NUL, and
// argv0 after them, so that a test can check what the start-up made of the
// command line. ARGVECHO_PLATFORM fakes the platform identifier (-1 for a
// failing version query) for the platform-check tests.
#include "startup/startup.h"
#include "vyr/vyr.h"
#include "testing/testseam.h"

#include <cstdlib>

namespace {

[[maybe_unused]] const int fakeplatform = [] {
    if (const char *p = ::getenv("ARGVECHO_PLATFORM")) win32_fakeplatform(atoi(p));
    return 0;
}();

int main(int argc, char **argv) {
    for (int i = 0; i < argc; i++) vyr::write(1, argv[i], strlen(argv[i]) + 1);
    vyr::fprint(1, "argv0=%s", argv0);
    vyr::exits(nullptr);
}

} // namespace

VY_PROGRAM(main)
