// Test helper: a command that survives interrupts and tells when they came.
// usage: intrlog [readyfile]
// It creates readyfile once it can take interrupts, copies standard input to
// standard output unchanged and, at end of input, writes to standard error one
// line "interrupts bytes" for every stretch of input read after that many
// interrupts had arrived, then "end interrupts".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

volatile sig_atomic_t interrupts;

void onintr(int) {
    interrupts = interrupts + 1;
}

bool writeall(int fd, const char *p, ssize_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    struct sigaction sa {};
    sa.sa_handler = onintr;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    if (argc > 1) {
        int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return 1;
        close(fd);
    }

    // A pending interrupt is handled before read returns to us, so the count
    // taken right after the read covers every interrupt sent before the bytes.
    std::vector<std::pair<int, long>> log;
    static char buf[65536];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        int seen = interrupts;
        if (!log.empty() && log.back().first == seen)
            log.back().second += n;
        else
            log.push_back({seen, n});
        if (!writeall(1, buf, n)) return 1;
    }
    for (auto [seen, bytes] : log) fprintf(stderr, "%d %ld\n", seen, bytes);
    fprintf(stderr, "end %d\n", (int)interrupts);
    return 0;
}
