// install: copies files to a new name or into a directory. Each copy is
// written to a new file beside its destination and renamed over it once
// whole, so that a running program keeps its old file and nothing is torn; a
// directory in the way is moved aside under a numbered "install_tmp" name,
// and later runs remove such leftovers.
#pragma once

namespace install {

enum {
    COPYBUF = 8192, // bytes moved per read and write
    DIRBUF = 11600, // bytes of directory records read at a time
    MOVETRIES = 10, // aside names tried before giving up
};

// The number for the next aside name: raised past every leftover that could
// not be removed, increased by every rename attempt.
extern int tmpcount;

// Copies source to target, or into target when targetisdir; messages go to
// standard error. Returns 0, or -1 when the file was not copied whole, in
// which case the destination is as it was (a failed strip aside).
int copyfile(const char *source, const char *target, int targetisdir);
// Copies everything from in to out; returns 0, or -1 after reporting a read or
// write error.
int copydata(int in, int out, const char *source, const char *dest);
// Renames path to the next free "install_tmp" name in its own directory.
void moveaside(const char *path);
// Removes the leftovers of earlier runs from the target's directory.
void purgetemps(const char *target, int targetisdir);

int main(int argc, char **argv);

} // namespace install
