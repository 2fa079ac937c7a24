// install: copies files to a new name or into a directory, and moves a target
// that cannot be created over aside under a numbered "install_tmp" name, so
// that a busy program can be replaced while it runs. Later runs remove the
// leftovers.
#pragma once

namespace install {

enum {
    COPYBUF = 8192,      // bytes moved per read and write
    DIRBUF = 11600,      // bytes of directory records read at a time
    DESTPATH = 256,      // a destination joined from a directory and a file name
    LEFTOVERPATH = 1000, // a leftover's full path
    MOVETRIES = 10,      // aside names tried before giving up
};

// The number for the next aside name: raised past every leftover that could
// not be removed, increased by every rename attempt.
extern int tmpcount;

// Copies source to target, or into target when targetisdir; messages go to
// standard error. Returns 0, or -1 when the file was not copied whole.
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
