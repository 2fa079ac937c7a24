// The process entry: the loader's part. It keeps argv for GetCommandLineW and
// hands over to the start-up glue, as the system's loader would.
#include "win32/win32.h"

#include <csignal>

void startup();

int main(int argc, char **argv) {
    // Windows has no broken-pipe signal: a write to a pipe without a reader fails.
    signal(SIGPIPE, SIG_IGN);
    win32_setargs(argc, argv);
    startup();
    return 0;
}
