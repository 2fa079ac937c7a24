#include "testing/procs.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace vytest {

namespace {

enum {
    STOPMS = 1000, // at most for a tree to be all stopped (one in a call may take long)
    LOOKMS = 2,    // between looks at it
};

// The whole of a small file of /proc ("" when it has gone or is not ours).
std::string slurp(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
    ::close(fd);
    return s;
}

bool parse(pid_t pid, Proc *p) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may hold any of them itself.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    p->pid = pid;
    p->comm = stat.substr(open + 1, close - open - 1);
    // state ppid pgrp session, then 15 fields to the start time
    if (sscanf(stat.c_str() + close + 1,
               " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
               &p->state, &p->ppid, &p->pgrp, &p->sid, &p->start) != 5)
        return false;
    return true;
}

} // namespace

std::vector<Proc> processes() {
    std::vector<Proc> all;
    DIR *d = opendir("/proc");
    if (d == nullptr) return all;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        Proc p;
        if (parse(atoi(e->d_name), &p)) all.push_back(p);
    }
    closedir(d);
    return all;
}

std::vector<Proc> process(pid_t pid) {
    Proc p;
    if (!parse(pid, &p)) return {};
    return {p};
}

bool hasenv(pid_t pid, const std::string &entry) {
    std::string env = slurp("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < env.size();) {
        size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        if (env.compare(at, end - at, entry) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::string cmdline(pid_t pid) {
    std::string s = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    while (!s.empty() && s.back() == '\0') s.pop_back();
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

void endtree(pid_t root) {
    // Each held process with its depth below root. A process is taken in only
    // as the child of one held, which is stopped and cannot wait for it: its
    // number stays its own until the killing, even once it has ended.
    std::map<pid_t, int> held{{root, 0}};
    ::kill(root, SIGSTOP);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOPMS);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<Proc> all = processes();
        bool grown = false;
        for (bool more = true; more;) {
            more = false;
            for (const Proc &p : all) {
                auto parent = held.find(p.ppid);
                if (parent == held.end() || held.count(p.pid)) continue;
                held[p.pid] = parent->second + 1;
                ::kill(p.pid, SIGSTOP);
                more = grown = true;
            }
        }
        // Done once a look finds nothing new and all of them stopped (or
        // ended): none can start another any more.
        bool still = true;
        for (const Proc &p : all)
            if (held.count(p.pid) && strchr("TtZX", p.state) == nullptr) still = false;
        if (!grown && still) break;
        usleep(LOOKMS * 1000);
    }
    std::vector<std::pair<int, pid_t>> order;
    for (auto [pid, depth] : held) order.push_back({-depth, pid});
    std::sort(order.begin(), order.end());
    bool leader = ::getpgid(root) == root;
    for (const auto &o : order) ::kill(o.second, SIGKILL);
    if (leader) ::kill(-root, SIGKILL);
}

} // namespace vytest
