// The output stream's failures: a write to the output that fails ends the
// sort, naming the output (the -o file, or standard output).
#include "collate/engine.h"

#include <cerrno>

namespace collate {

namespace {

const char *outlabel = "standard output";

} // namespace

// A reader that has gone away (a sorter cut off by head) is no news worth
// a message.
void writefailed(Bstream *) {
    if (errno == EPIPE) finish("write");
    fail("write", "write", outlabel);
}

void setoutput(Bstream *, const char *name) {
    if (name != nullptr) outlabel = name;
}

} // namespace collate
