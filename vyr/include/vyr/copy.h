// Copying a file's data into a new file as the kernel can do it best: the
// kernel moves the bytes itself where it can (no trip through the program),
// and the holes of a sparse file stay holes, so that a copy takes no more
// room than its source.
#pragma once

#include <cstdint>

namespace vyr {

enum {
    CREAD = -1,  // reading in failed
    CWRITE = -2, // writing out failed
    CCOPY = -3,  // the kernel's copy failed, on either side
};

// Copies the file in, from its offset to its length, into out, a new empty
// file, at the same offsets, leaving a hole wherever in has one. The kernel
// copies where it will; where it refuses (a special file, another kind of
// file system, an older kernel) the data go through buf (n bytes). Returns
// the offset reached, where in and out now both stand, for a read and write
// loop to go on from: something is left only for a file that grew, or one
// whose length its file system does not tell. A descriptor that has no
// length (a pipe) is left for that loop whole. Else CREAD, CWRITE or CCOPY,
// with the error string saying why.
int64_t copysparse(int in, int out, char *buf, long n);

} // namespace vyr
