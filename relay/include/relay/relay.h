// relay: runs a command whose standard input is a pipe fed from relay's own
// input, and turns every delete byte on the way into a console interrupt, so
// that a plain byte stream (a terminal sending DEL) can interrupt the command.
#pragma once

namespace relay {

enum {
    BUFSIZE = 1000, // bytes read and passed on at a time
    DEL = 127,      // the byte that raises an interrupt
};

// relay [options] command [arguments]: options are accepted and ignored.
int main(int argc, char **argv);

} // namespace relay
