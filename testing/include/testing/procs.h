// The processes of the machine as /proc shows them, for tests that watch
// what a program started, and the end of a program together with everything
// it started, for the deadlines that give up on one.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vytest {

struct Proc {
    pid_t pid, ppid, pgrp, sid;
    char state; // R, S, D, T (stopped), t (traced), Z (ended, not yet waited for), ...
    unsigned long long start; // clock ticks after boot: with pid, one process for good
    std::string comm;
};

// Every process /proc shows, or pid alone (none when it has gone).
std::vector<Proc> processes();
std::vector<Proc> process(pid_t pid);

// Whether the environment pid was started with holds the entry "NAME=value".
bool hasenv(pid_t pid, const std::string &entry);

// Its command line, the words joined by spaces.
std::string cmdline(pid_t pid);

// Kills root, a child of the caller, and every process below it: all are
// stopped first, from the top, so that none starts another or leaves the
// tree by ending while the rest are found; then killed from the bottom up,
// and the group root leads, if it leads one. root is left for its parent to
// wait for.
void endtree(pid_t root);

} // namespace vytest
