// Test helper: reports whether "/dev/cons" is there and whether it is the
// same file as each of the descriptors 0, 1 and 2.
#include "startup/startup.h"
#include "vyr/vyr.h"

namespace {

int main(int, char **) {
    vyr::DirRecord cons;
    if (vyr::dirstat("/dev/cons", &cons) < 0) {
        vyr::fprint(1, "no console\n");
        vyr::exits(nullptr);
    }
    for (int fd = 0; fd < 3; fd++) {
        vyr::DirRecord d;
        bool same = vyr::dirfstat(fd, &d) == 0 && d.fileid == cons.fileid &&
                    d.devtype == cons.devtype && d.devno == cons.devno;
        vyr::fprint(1, "%d:%s ", fd, same ? "cons" : "other");
    }
    vyr::fprint(1, "\n");
    vyr::exits(nullptr);
}

} // namespace

VY_PROGRAM(main)
