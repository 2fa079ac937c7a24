// Font descriptions: a text file of two header numbers (height, ascent) and
// one entry per range of 16-bit character codes, "min max [offset] file",
// read whole and parsed into a Font. Nothing draws text yet, so the Font is
// kept, not used. The default, share/font/tarn.8.font, gives height 13 and
// ascent 10 and names one file per script or symbol block.
#include "libg/win/font.h"
#include "vyr/vyr.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libg {

Font *mainfont;

namespace {

enum {
    MAXCODE = 0xFFFF, // range bounds are 16-bit character codes
};

const char NOTREGULAR[] = "not a regular file";

// Separators between tokens; a carriage return is not one.
bool isgap(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Numbers also skip vertical tab, form feed and carriage return before them.
bool isnumspace(char c) {
    return isgap(c) || c == '\v' || c == '\f' || c == '\r';
}

int digitval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A signed number in C notation (0x hexadecimal, leading 0 octal), limited
// to the 32-bit range. *end is past its last digit, or p itself when no
// digit follows, in which case the value is 0.
int32_t number(char *p, char **end) {
    char *s = p;
    while (isnumspace(*s)) s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    int base = 10;
    if (s[0] == '0') {
        base = 8;
        // "0x" counts as a prefix only when a hex digit follows; otherwise the
        // number is the 0 alone.
        if ((s[1] == 'x' || s[1] == 'X') && digitval(s[2]) < 16) {
            base = 16;
            s += 2;
        }
    }
    char *digits = s;
    uint64_t v = 0;
    const uint64_t limit = neg ? (uint64_t)INT32_MAX + 1 : (uint64_t)INT32_MAX;
    for (int d; (d = digitval(*s)) < base; s++)
        if ((v = v * base + d) > limit) v = limit;
    if (s == digits) {
        *end = p;
        return 0;
    }
    *end = s;
    return neg ? (int32_t)(0 - v) : (int32_t)v;
}

void fontfree(Font *f) {
    if (f == nullptr) return;
    for (int i = 0; i < f->nrange; i++) {
        if (f->ranges[i] == nullptr) continue;
        vyr::free(f->ranges[i]->file);
        vyr::free(f->ranges[i]);
    }
    vyr::free(f->ranges);
    vyr::free(f->name);
    vyr::free(f);
}

char *strcopy(const char *s) {
    size_t n = strlen(s) + 1;
    char *t = (char *)vyr::malloc(n);
    if (t != nullptr) memcpy(t, s, n);
    return t;
}

// A descriptor for reading the path, which must name a regular file; -1
// with the error string set. A FIFO would hold the open until some writer
// came, and opening a device can do things of its own, so neither is opened
// when the path names one; the open does not wait either, should the path
// have been changed in between, and what it opened is looked at again.
int openregular(const char *path) {
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        vyr::werrstr(NOTREGULAR);
        return -1;
    }
    int fd;
    do fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        vyr::werrstr("%s", strerror(errno));
        return -1;
    }
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        vyr::werrstr(NOTREGULAR);
        return -1;
    }
    return fd;
}

// The whole file, NUL-terminated; null when it cannot be read whole.
char *readtext(const char *path) {
    int fd = openregular(path);
    if (fd < 0) return nullptr;
    vyr::DirRecord d;
    if (vyr::dirfstat(fd, &d) < 0 || d.length < 0 || d.length >= LONG_MAX) {
        vyr::close(fd);
        return nullptr;
    }
    char *text = (char *)vyr::malloc((size_t)d.length + 1);
    if (text == nullptr) {
        vyr::close(fd);
        return nullptr;
    }
    text[d.length] = 0;
    long n = vyr::read(fd, text, (long)d.length);
    vyr::close(fd);
    if (n != (long)d.length) {
        vyr::free(text);
        return nullptr;
    }
    return text;
}

char *skip(char *p) {
    return (char *)skipspace(p);
}

// Parses the text (which it cuts up in place) into f; false when it does not
// follow the format.
bool parse(Font *f, char *p) {
    int32_t height = number(p, &p);
    p = skip(p);
    int32_t ascent = number(p, &p);
    p = skip(p);
    f->height = (uint8_t)height;
    f->ascent = (int8_t)ascent;
    if (f->height == 0 || f->ascent <= 0) return false;

    int cap = 0;
    do {
        uint32_t min = number(p, &p);
        p = skip(p);
        uint32_t max = number(p, &p);
        p = skip(p);
        if (*p == 0) return false; // no file name
        if (min > MAXCODE || max > MAXCODE || min > max) return false;
        char *after;
        int32_t offset = number(p, &after);
        if (after != p && isgap(*after)) {
            p = skip(after);
            // An offset with nothing after it leaves the entry without a file.
            if (*p == 0) return false;
        } else {
            offset = 0;
        }
        // nrange is 16 bits: a longer table cannot be described.
        if (f->nrange == INT16_MAX) return false;
        if (f->nrange == cap) {
            int ncap = cap == 0 ? 16 : cap * 2;
            if (ncap > INT16_MAX) ncap = INT16_MAX;
            void *a = vyr::realloc(f->ranges, ncap * sizeof f->ranges[0]);
            if (a == nullptr) return false;
            f->ranges = (Fontrange **)a;
            cap = ncap;
        }
        Fontrange *r = (Fontrange *)vyr::mallocz(sizeof *r);
        if (r == nullptr) return false;
        r->min = min;
        r->max = max;
        r->offset = offset;
        char *name = p;
        while (*p != 0 && !isgap(*p)) p++;
        if (*p != 0) *p++ = 0;
        r->file = strcopy(name);
        f->ranges[f->nrange++] = r; // fontfree releases it from here on
        if (r->file == nullptr) return false;
        p = skip(p);
    } while (*p != 0);
    return true;
}

} // namespace

const char *skipspace(const char *p) {
    while (isgap(*p)) p++;
    return p;
}

Font *fontload(const char *path) {
    char *text = readtext(path);
    if (text == nullptr) return nullptr;
    Font *f = (Font *)vyr::mallocz(sizeof *f);
    bool ok = f != nullptr && (f->name = strcopy(path)) != nullptr && parse(f, text);
    vyr::free(text);
    if (!ok) {
        fontfree(f);
        return nullptr;
    }
    return f;
}

} // namespace libg
