// zonedesc: prints a zone description for the clock's "timezone" variable:
// that of the C library's local zone, or of the zone named on the command
// line, built by the clock's own localzone.
#include "zone.h"

#include "startup/startup.h"
#include "vyr/vyr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zonedesc {

using vyr::exits;
using vyr::fprint;

namespace {

const char USAGE[] = "Usage: %s [-y year] [zone]\n";
const char ZONEDIR[] = "/usr/share/zoneinfo";
const char ZONEMAGIC[] = "TZif";

// A zone file is a regular file: a FIFO would hold the open until some
// writer came, and a device is no zone, so neither is opened when the name
// leads to one; nor does the open wait, should the name have changed in
// between, and what it opened is looked at again.
bool knownzone(const char *name) {
    if (*name == ':') name++;
    std::string path = name;
    if (name[0] != '/') {
        char *dir = vyr::getenv("TZDIR");
        path = std::string(dir && *dir ? dir : ZONEDIR) + "/" + name;
        vyr::free(dir);
    }
    struct stat st;
    if (stat(path.c_str(), &st) < 0 || !S_ISREG(st.st_mode)) return false;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char magic[4];
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::read(fd, magic, sizeof magic) == (ssize_t)sizeof magic &&
              memcmp(magic, ZONEMAGIC, sizeof magic) == 0;
    ::close(fd);
    return ok;
}

[[noreturn]] void usage() {
    fprint(2, USAGE, argv0);
    exits("usage");
}

} // namespace

int main(int argc, char **argv) {
    int year = 0;
    int i = 1;
    // A lone "-" ends the options and is taken as the zone.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        if (strcmp(argv[i], "-y") != 0 || i + 1 >= argc) usage();
        char *end;
        long y = strtol(argv[++i], &end, 10);
        // An empty argument also leaves *end at 0, so it needs its own test; "20x5" stops at the
        // x. The range is checked while y is still a long, before it narrows to int.
        if (*argv[i] == 0 || *end != 0 || y < purrdial::ZONEMINYEAR || y > purrdial::ZONEMAXYEAR)
            usage();
        year = y;
    }
    if (argc - i > 1) usage();
    if (argc - i == 1) {
        if (!knownzone(argv[i])) {
            fprint(2, "zonedesc: %s: not a known zone\n", argv[i]);
            exits("zone");
        }
        // Must come before localzone, which works from the local zone.
        setenv("TZ", argv[i], 1);
    }

    char out[purrdial::ZONEWORK];
    int n = purrdial::localzone(out, year);
    if (vyr::write(1, out, n) != n) {
        fprint(2, "zonedesc: write: %r\n");
        exits("write");
    }
    exits(nullptr);
}

} // namespace zonedesc

VY_PROGRAM(zonedesc::main)
