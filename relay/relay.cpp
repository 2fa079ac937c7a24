#include "relay.h"

#include "startup/utf.h"
#include "vyr/vyr.h"

namespace relay {

using vyr::close;
using vyr::consintr;
using vyr::consonintr;
using vyr::exits;
using vyr::fatal;
using vyr::pipeeof;
using vyr::proc;
using vyr::read;
using vyr::write;

namespace {

// An interrupt that reaches relay itself (its terminal's interrupt key) goes
// on to the command, and relay has to outlive it.
void ignoreintr() {}

// relay has no options of its own but takes any, so that it can stand in
// front of a command wherever flags are passed along. Returns the command.
char **skipoptions(char **argv) {
    for (; *argv != nullptr; argv++) {
        const char *s = *argv;
        if (s[0] != '-' || s[1] == 0) break; // a lone "-" is the command word
        if (s[1] == '-' && s[2] == 0) return argv + 1;
        for (s++; *s != 0;) {
            Char16 c;
            s += utfdecode(&c, s);
        }
    }
    return argv;
}

} // namespace

int main(int argc, char **argv) {
    char **cmd = skipoptions(argc > 0 ? argv + 1 : argv);
    consonintr(ignoreintr);
    int fd[2];
    if (pipeeof(fd) < 0) fatal("pipe: %r");
    if (proc(cmd, fd[0], 1, 2, 0) == 0) fatal("proc: %r");
    // Only the command may hold the reading end: once it is gone, our next
    // write fails and relay ends instead of filling a pipe nobody drains.
    close(fd[0]);
    close(1);
    close(2);

    char buf[BUFSIZE];
    long n;
    while ((n = read(0, buf, sizeof buf)) > 0) {
        const char *p = buf, *end = buf + n;
        while ((p = (const char *)memchr(p, DEL, end - p)) != nullptr) {
            consintr();
            p++;
        }
        if (write(fd[1], buf, n) < n) break;
    }
    exits(nullptr);
}

} // namespace relay
