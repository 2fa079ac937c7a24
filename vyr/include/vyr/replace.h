// Replacing a file whole: the new content goes to a new file in the same
// directory, which no one else can open, block or foresee, and only once it
// is filled, given its mode and owner, closed and checked is it renamed over
// the old name in one step. Whoever opens the name meanwhile finds the old
// file whole; on any failure, at an exit and (through replaceterm) at a
// signal the new file goes and the old one stays as it was.
#pragma once

namespace vyr {

// One file being replaced. The record stays where it is from replacestart
// until replacedone succeeds or replacedrop is called: a signal finds it.
struct Replace {
    int fd;             // the new file, open for writing; -1 once closed
    const char *path;   // the name it replaces, as given to replacestart
    const char *prefix; // what the new file's name begins with, as given
    // The new file's name beside path (malloc'd) once it has one; null
    // while the file has none, as where the file system makes unnamed files.
    char *tmp;
    Replace *next; // the runtime's own: the new files not yet in place
};

enum {
    // The new file gets a name at once, so that another program can work on
    // it by that name; fd may then be closed and a new descriptor of
    // whatever stands at tmp put in its place.
    RNAMED = 1,
    // path names a regular file now. Its data cached in memory, which the
    // rename lets go in any case, go first, so that the new file fills the
    // room they took instead of room besides.
    ROLD = 2,
};

// Makes the new file to replace path: in path's directory, without a name
// where the file system allows (one is given only as it goes into place),
// else (and with RNAMED) under prefix and a random part, retried with new
// ones while a name is taken; created exclusively, never through a link,
// with the permission bits perm less the umask. 0, or -1 with the error
// string and errno set and nothing made. Flags: RNAMED, ROLD.
int replacestart(Replace *r, const char *path, const char *prefix, int perm, int flags);

enum {
    RWRITE = -1, // closing the new file reported a failed write
    RPLACE = -2, // it could not be named or renamed over path
};

// Puts the filled new file in place: named (if it has no name yet), closed
// with the close checked (an interrupted close has closed it), and renamed
// over path. When the rename fails and clear is given, clear (path) is
// called once, to move what stands in the way; when it returns 0 the
// rename is tried again. 0 once the new file stands at path; else RWRITE or
// RPLACE with the error string and errno saying why, the new file still
// there for replacedrop.
int replacedone(Replace *r, int (*clear)(const char *path));

// Removes a new file that is not to be put in place: its descriptor closed
// and its name, if it has one, removed. -1 when the name could not be
// removed, with the error string saying why; r->tmp names the file either
// way, and is the caller's to free afterwards.
int replacedrop(Replace *r);

// Removes the name of every new file not yet in place, as an exit does. For
// a program's atterm function: safe within a signal's delivery.
void replaceterm();

} // namespace vyr
