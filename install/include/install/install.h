// install: copies files to a new name or into a directory. Each copy is
// written to a new file beside its destination and renamed over it once
// whole, so that a running program keeps its old file and nothing is torn; a
// directory in the way is moved aside under a numbered "install_tmp" name,
// and later runs remove such leftovers, their own.
#pragma once

namespace install {

enum {
    COPYBUF = 131072, // bytes moved per read and write, where the kernel does not copy
    DIRBUF = 11600,   // bytes of directory records read at a time
    MOVETRIES = 10,   // aside names tried before giving up
};

// The number for the next aside name: raised past every leftover that could
// not be removed, increased by every rename attempt.
extern int tmpcount;

// Copies source to target, or into target when targetisdir; messages go to
// standard error. Returns 0, or -1 when the file was not copied whole, in
// which case the destination is as it was (a failed strip aside).
int copyfile(const char *source, const char *target, int targetisdir);
// Copies everything from in to out: by the kernel and keeping holes when out
// is a new empty file (fresh), else by reading and writing. Returns 0, or -1
// after reporting a read, write or copy error.
int copydata(int in, int out, const char *source, const char *dest, bool fresh);
// Renames path to the next free "install_tmp" name in its own directory; 0,
// or -1 when it stays where it is.
int moveaside(const char *path);
// Removes the leftovers of earlier runs from the target's directory: in a
// sticky directory only the caller's own.
void purgetemps(const char *target, int targetisdir);

int main(int argc, char **argv);

} // namespace install
