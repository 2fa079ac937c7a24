// Finding the controlling terminal's device node.
#include "internal.h"
#include "console.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vyr {

namespace {

// tty_nr of /proc/self/stat: the controlling terminal's device, 0 for none.
dev_t controllingtty() {
    char buf[1024];
    int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name is in parentheses and may hold anything, so count
    // fields from the last ')': state, ppid, pgrp, session, tty_nr.
    char *p = strrchr(buf, ')');
    if (p == nullptr) return 0;
    long long f[5];
    if (sscanf(p + 1, " %*c %lld %lld %lld %lld", &f[0], &f[1], &f[2], &f[3]) != 4) return 0;
    unsigned long nr = (unsigned long)f[3];
    unsigned maj = (nr >> 8) & 0xfff;
    unsigned min = (nr & 0xff) | ((nr >> 12) & 0xfff00);
    return makedev(maj, min);
}

int tryname(const char *path, dev_t dev, struct stat *st) {
    return ::stat(path, st) == 0 && S_ISCHR(st->st_mode) && st->st_rdev == dev;
}

int scan(const char *dir, dev_t dev, struct stat *st) {
    DIR *d = opendir(dir);
    if (d == nullptr) return 0;
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        char path[512];
        snprint(path, sizeof path, "%s/%s", dir, e->d_name);
        if (tryname(path, dev, st)) {
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

} // namespace

int iscons(const char *path) {
    return path != nullptr && strcmp(path, "/dev/cons") == 0;
}

int consstat(struct stat *st) {
    dev_t dev = controllingtty();
    if (dev == 0) {
        werrstr("no console");
        return -1;
    }
    char path[64];
    unsigned maj = major(dev), min = minor(dev);
    if (maj >= 136 && maj <= 143) {
        snprint(path, sizeof path, "/dev/pts/%u", (maj - 136) * 256 + min);
        if (tryname(path, dev, st)) return 0;
    }
    if (scan("/dev/pts", dev, st) || scan("/dev", dev, st)) return 0;
    werrstr("console device not found");
    return -1;
}

} // namespace vyr
