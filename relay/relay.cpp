#include "relay/relay.h"

#include "vyr/vyr.h"

namespace relay {

using vyr::close;
using vyr::consintr;
using vyr::consonintr;
using vyr::exits;
using vyr::fatal;
using vyr::fprint;
using vyr::pipeeof;
using vyr::pipegone;
using vyr::proc;
using vyr::read;
using vyr::readwaits;
using vyr::readwatch;
using vyr::write;

namespace {

// An interrupt that reaches relay itself (its terminal's interrupt key) goes
// on to the command, and relay has to outlive it.
void ignoreintr() {}

// relay has no options of its own but takes any, so that it can stand in
// front of a command wherever flags are passed along: every word that begins
// with "-" is passed over, up to "--". Returns the command.
char **skipoptions(char **argv) {
    for (; *argv != nullptr; argv++) {
        const char *s = *argv;
        if (s[0] != '-' || s[1] == 0) break; // a lone "-" is the command word
        if (s[1] == '-' && s[2] == 0) return argv + 1;
    }
    return argv;
}

// The command's input was cut or an interrupt lost: the caller must hear of it.
[[noreturn]] void fail(const char *what) {
    fprint(2, "%s: %s: %r\n", vyr::getargv0(), what);
    exits(what);
}

} // namespace

int main(int argc, char **argv) {
    char **cmd = skipoptions(argc > 0 ? argv + 1 : argv);
    consonintr(ignoreintr);
    int fd[2];
    if (pipeeof(fd) < 0) fatal("pipe: %r");
    if (proc(cmd, fd[0], 1, 2, 0) == 0) {
        if (cmd[0] != nullptr && cmd[0][0] != 0) fatal("proc: %s: %r", cmd[0]);
        fatal("proc: %r");
    }
    // Only the command may hold the reading end: once it is gone, relay
    // sees so and ends instead of filling a pipe nobody drains.
    close(fd[0]);
    // Standard error stays for a failure to be told; relay writes nothing else.
    close(1);

    // Watching the pipe while it waits for input, relay ends as soon as the
    // command has gone rather than at the next input. A file never keeps it
    // waiting, and a plain read of one costs less than a read that must not
    // wait: a command gone is then seen at the next write.
    char buf[BUFSIZE];
    long n;
    bool watch = readwaits(0);
    while ((n = watch ? readwatch(0, buf, sizeof buf, fd[1]) : read(0, buf, sizeof buf)) > 0) {
        const char *p = buf, *end = buf + n;
        while ((p = (const char *)memchr(p, DEL, end - p)) != nullptr) {
            if (consintr() < 0) fail("interrupt");
            p++;
        }
        if (write(fd[1], buf, n) < n) {
            if (pipegone(fd[1])) break; // the command has gone
            fail("write");
        }
    }
    exits(nullptr);
}

} // namespace relay
