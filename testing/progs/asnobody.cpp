// Test helper: asnobody program argv0 args... runs program with the given
// argument vector as user and group nobody (65534) when started by root, as
// it is otherwise. The program is opened before the identity changes, so its
// own path need not be reachable by nobody.
#include "startup/startup.h"
#include "vyr/vyr.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

extern char **environ;

namespace {

enum { NOBODY = 65534, CANTRUN = 125 };

int main(int argc, char **argv) {
    if (argc < 3) {
        vyr::fprint(2, "usage: %s program argv0 [args...]\n", argv0);
        vyr::exits("usage");
    }
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        vyr::fprint(2, "%s: open %s failed\n", argv0, argv[1]);
        ::_exit(CANTRUN);
    }
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) < 0 || ::setgid(NOBODY) < 0 || ::setuid(NOBODY) < 0)) {
        vyr::fprint(2, "%s: cannot become nobody\n", argv0);
        ::_exit(CANTRUN);
    }
    ::fexecve(fd, argv + 2, environ);
    vyr::fprint(2, "%s: exec %s failed\n", argv0, argv[1]);
    ::_exit(CANTRUN);
}

} // namespace

VY_PROGRAM(main)
