// The output: standard output, or the file named with -o. A regular file,
// or a name not yet taken, is replaced whole (vyr/replace.h): the result
// goes to a new file beside it, which nobody else can open or block, and
// is renamed over the name only once it is complete and closed, so that on
// a failure at any point, or a signal, the new file goes and the old one
// stays as it was (also when it is one of the inputs). Anything else (a
// device, a FIFO, a symbolic link, a file in a directory that takes no new
// file) is written where it is. Either way the output is opened only when
// the final output begins, once every input is read and every run but the
// last ten merged.
#include "collate/collate.h"

#include "vyr/replace.h"
#include "vyr/vyr.h"

#include <cerrno>
#include <cstring>

namespace collate {

using vyr::fprint;

namespace {

const char NEWPREFIX[] = ".sort."; // the new file's name, when it has one, and a random part

const char *outname;
vyr::Replace partial; // the new file while it fills
bool replacing;       // partial is neither in place nor removed yet
bool hadold;          // the name held a regular file, whose mode and owner go over
vyr::DirRecord old;

[[noreturn]] void cannotcreate() {
    fprint(2, "sort: create %s: %r\n", outname);
    finish("create");
}

int inplace() {
    int fd = vyr::create(outname, vyr::OWRITE, 0666);
    if (fd < 0) cannotcreate();
    return fd;
}

// The new file takes the old one's permissions and, where the user may
// give it, its owner and group.
void keepmode(int fd) {
    vyr::DirRecord now, d;
    if (vyr::dirfstat(fd, &now) < 0) return;
    if (strcmp(now.owner, old.owner) != 0 || strcmp(now.group, old.group) != 0) {
        vyr::nulldir(&d);
        strcpy(d.owner, old.owner);
        strcpy(d.group, old.group);
        vyr::dirfwstat(fd, &d); // an ordinary user cannot: the file stays theirs
    }
    vyr::nulldir(&d);
    d.mode = old.mode & 0777;
    if (vyr::dirfwstat(fd, &d) < 0) fprint(2, "sort: chmod %s: %r\n", outname);
}

} // namespace

int openoutput(const Opts *o) {
    if (o->outname == nullptr) return 1;
    outname = o->outname;
    vyr::DirRecord d;
    if (vyr::dirlstat(outname, &d) == 0) {
        if (d.type != vyr::DTFILE) return inplace();
        // A file the user may not write stays refused, as writing in it would be.
        if (vyr::access(outname, 2) < 0) cannotcreate();
        hadold = true;
        old = d;
    } else if (errno != ENOENT)
        return inplace(); // the open says why
    // The user's alone until it has the old file's mode; a new name gets
    // what the shell would give it.
    if (vyr::replacestart(&partial, outname, NEWPREFIX, hadold ? 0600 : 0666,
                          hadold ? vyr::ROLD : 0) == 0) {
        replacing = true;
        return partial.fd;
    }
    if (errno == EACCES || errno == EPERM) return inplace();
    cannotcreate();
}

void closeoutput(Bstream *b, int fd) {
    if (Bdrain(b) < 0) writefailed(b);
    Brelease(b);
    if (!replacing) {
        // A file system may report a failed write only here. An interrupted
        // close has closed the descriptor all the same; a standard output
        // that was never open had nothing written to it.
        if (vyr::close(fd) < 0 && errno != EINTR && !(fd == 1 && errno == EBADF)) writefailed(b);
        return;
    }
    if (hadold) keepmode(fd);
    int r = vyr::replacedone(&partial, nullptr);
    if (r == vyr::RWRITE) writefailed(b);
    if (r == vyr::RPLACE) {
        fprint(2, "sort: rename %s: %r\n", outname);
        finish("write");
    }
    replacing = false;
}

void removeoutput() {
    if (!replacing) return;
    replacing = false;
    if (vyr::replacedrop(&partial) < 0) fprint(2, "sort: remove %s: %r\n", partial.tmp);
    vyr::free(partial.tmp);
}

void termoutput() {
    vyr::replaceterm();
}

} // namespace collate
