// A test helper: attaches write streams to the files dir/0 ... dir/n-1,
// writes one line into each and ends through exits without releasing any,
// so that only the flush at exit can bring the lines to the files. With
// "twice" the first stream is attached a second time before the others.
#include "collate/collate.h"
#include "startup/startup.h"

#include "vyr/vyr.h"

#include <cstdlib>

namespace {

collate::Bstream streams[64];

int helpermain(int argc, char **argv) {
    if (argc < 3) vyr::exits("usage");
    int n = atoi(argv[2]);
    bool twice = argc > 3;
    if (n > 64) vyr::exits("usage");
    for (int i = 0; i < n; i++) {
        char *name = vyr::smprint("%s/%d", argv[1], i);
        int fd = vyr::create(name, 1, 0666);
        if (fd < 0) vyr::fatal("create %s: %r", name);
        collate::Battach(&streams[i], fd, 1);
        if (i == 0 && twice) collate::Battach(&streams[i], fd, 1);
        char *line = vyr::smprint("line %d\n", i);
        collate::Bput(&streams[i], line, strlen(line));
    }
    vyr::exits(nullptr);
}

} // namespace

VY_PROGRAM(helpermain)
