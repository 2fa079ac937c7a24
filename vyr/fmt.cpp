// The format engine behind fprint, sprint, snprint, smprint and werrstr,
// with installable verbs that emit through strconv.
#include "internal.h"
#include "vyr/utf.h"

#include <unistd.h>

namespace vyr {

namespace {

// One slot per ASCII code, null until fmtinstall fills it. All threads share the table, and the
// slots are atomic so that a verb can be installed while another thread is formatting.
std::atomic<Fmtverb> verbs[128];

enum { FDBUF = 1024 };

// Writes out what the buffer holds, going on after a short write, and leaves it empty whatever
// happened. After a failure fd is -2, so later writes fail too, yet fmtput still finds room and
// formatting runs to its end.
void flushfd(Fmt *f) {
    const char *p = f->start;
    while (p < f->out) {
        ssize_t n = ::write(f->fd, p, f->out - p);
        if (n <= 0) {
            f->fd = -2; // the error sticks; further output is dropped
            break;
        }
        p += n;
    }
    f->out = f->start;
}

void pad(Fmt *f, int n, char c) {
    char buf[32];
    memset(buf, c, sizeof buf);
    while (n > 0) {
        int k = n < (int)sizeof buf ? n : (int)sizeof buf;
        fmtput(f, buf, k);
        n -= k;
    }
}

// Emits n bytes of s padded to the width.
void emitpadded(Fmt *f, const char *s, int n) {
    // Width counts bytes, not characters, and never cuts: text longer than the width gives a
    // negative fill, which adds nothing.
    int fill = (f->flags & FWIDTH) ? f->width - n : 0;
    if (fill > 0 && !(f->flags & FMINUS)) pad(f, fill, ' ');
    fmtput(f, s, n);
    if (fill > 0 && (f->flags & FMINUS)) pad(f, fill, ' ');
}

void fmtint(Fmt *f, int base, bool upper, bool issigned) {
    unsigned long long u;
    bool neg = false;
    if (issigned && !(f->flags & FUNSIGNED)) {
        long long v;
        // The type read must match what the caller passed, or this and later arguments are
        // misread. Two l's set both flags, so FVLONG is tested first.
        if (f->flags & FVLONG)
            v = va_arg(*f->args, long long);
        else if (f->flags & FLONG)
            v = va_arg(*f->args, long);
        else
            v = va_arg(*f->args, int);
        neg = v < 0;
        // Negating in unsigned arithmetic gives the smallest value its magnitude too, where a
        // plain -v would overflow.
        u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    } else {
        if (f->flags & FVLONG)
            u = va_arg(*f->args, unsigned long long);
        else if (f->flags & FLONG)
            u = va_arg(*f->args, unsigned long);
        else
            u = va_arg(*f->args, unsigned int);
    }
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[80];
    char *p = buf + sizeof buf;
    int ndig = 0;
    // Digits are laid down from the end of buf backwards. Zero yields none here; the default
    // precision of 1 then supplies its single 0, while %.0d of 0 prints no digit.
    while (u != 0) {
        *--p = digits[u % base];
        u /= base;
        ndig++;
    }
    int prec = (f->flags & FPREC) ? f->prec : 1;
    // Stops with eight bytes of buf unused, so a larger precision gives at most 72 digits.
    while (ndig < prec && p > buf + 8) {
        *--p = '0';
        ndig++;
    }
    if (base == 8 && (f->flags & FSHARP) && *p != '0') *--p = '0';
    const char *prefix = "";
    if (neg)
        prefix = "-";
    else if (issigned && (f->flags & FPLUS))
        prefix = "+";
    else if (issigned && (f->flags & FSPACE))
        prefix = " ";
    else if (base == 16 && (f->flags & FSHARP))
        prefix = upper ? "0X" : "0x";
    int plen = strlen(prefix);
    int n = buf + sizeof buf - p;
    // The sign or prefix counts toward the width. For %05d of -42, n is 2 and plen 1, so fill is 2
    // and the result -0042; %06.3d of -5 has digits 005 and a precision, so two blanks come first.
    int fill = (f->flags & FWIDTH) ? f->width - n - plen : 0;
    bool zeros = (f->flags & FZERO) && !(f->flags & (FMINUS | FPREC));
    if (fill > 0 && !zeros && !(f->flags & FMINUS)) pad(f, fill, ' ');
    fmtput(f, prefix, plen);
    if (fill > 0 && zeros) pad(f, fill, '0');
    fmtput(f, p, n);
    if (fill > 0 && (f->flags & FMINUS)) pad(f, fill, ' ');
}

// Leaves p after the number. A star takes the next int argument, whose sign the caller deals with;
// no digits at all read as 0.
int getnum(const char *&p, Fmt *f) {
    if (*p == '*') {
        p++;
        return va_arg(*f->args, int);
    }
    int v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

} // namespace

void fmtput(Fmt *f, const char *s, int n) {
    // Counted before anything is cut or dropped, so total is the full length even when the buffer
    // holds less.
    f->total += n;
    while (n > 0) {
        int room = f->end - f->out;
        if (room == 0) {
            if (f->fd == -1) return; // a bounded buffer: count only
            flushfd(f);
            room = f->end - f->out;
        }
        int k = n < room ? n : room;
        memcpy(f->out, s, k);
        f->out += k;
        s += k;
        n -= k;
    }
}

int strconv(Fmt *f, const char *s) {
    if (s == nullptr) s = "<nil>";
    // With a precision the text need not be terminated: read no further.
    int n = (f->flags & FPREC) && f->prec >= 0 ? strnlen(s, f->prec) : strlen(s);
    emitpadded(f, s, n);
    return 0;
}

int fmtinstall(int verb, Fmtverb fn) {
    if (verb <= 0 || verb >= 128) return -1;
    verbs[verb].store(fn);
    return 0;
}

int fmtformat(Fmt *f, const char *fmt, va_list args) {
    va_list ap;
    // args is a parameter, and where va_list is an array type it has become a pointer, so &args
    // would have the wrong type for f->args. The local copy also leaves the caller's list where it
    // was.
    va_copy(ap, args);
    f->args = &ap;
    const char *p = fmt;
    while (*p) {
        if (*p != '%') {
            const char *q = p;
            while (*q && *q != '%') q++;
            fmtput(f, p, q - p);
            p = q;
            continue;
        }
        const char *directive = p++;
        f->flags = 0;
        f->width = 0;
        f->prec = 0;
        for (;; p++) {
            if (*p == '-')
                f->flags |= FMINUS;
            else if (*p == '+')
                f->flags |= FPLUS;
            else if (*p == ' ')
                f->flags |= FSPACE;
            else if (*p == '#')
                f->flags |= FSHARP;
            else if (*p == '0')
                f->flags |= FZERO;
            else
                break;
        }
        // A leading 0 was taken as a flag above, so a width begins with 1 to 9: %05d is FZERO and
        // width 5.
        if (*p == '*' || (*p >= '1' && *p <= '9')) {
            f->width = getnum(p, f);
            f->flags |= FWIDTH;
            if (f->width < 0) {
                f->width = -f->width;
                f->flags |= FMINUS;
            }
        }
        if (*p == '.') {
            p++;
            f->prec = getnum(p, f);
            f->flags |= FPREC;
            if (f->prec < 0) f->flags &= ~FPREC;
        }
        for (;; p++) {
            if (*p == 'l')
                f->flags |= (f->flags & FLONG) ? FVLONG : FLONG;
            else if (*p == 'h')
                continue;
            // "u" before an integer verb is the unsigned flag ("%ux"); alone it is a verb.
            else if (*p == 'u' &&
                     (p[1] == 'd' || p[1] == 'x' || p[1] == 'X' || p[1] == 'o' || p[1] == 'l'))
                f->flags |= FUNSIGNED;
            else
                break;
        }
        int c = (unsigned char)*p;
        // The format ended inside a directive: what there is of it goes out as text, so "50%"
        // prints whole.
        if (c == 0) {
            fmtput(f, directive, p - directive);
            break;
        }
        p++;
        f->verb = c;
        // Looked up before the switch, so an installed verb replaces a built-in one of the same
        // letter. It must take its own argument from f->args, or the directives after it read the
        // wrong ones.
        Fmtverb installed = c < 128 ? verbs[c].load() : nullptr;
        if (installed != nullptr) {
            installed(f);
            continue;
        }
        switch (c) {
        case 'd':
        case 'i': fmtint(f, 10, false, true); break;
        case 'u': fmtint(f, 10, false, false); break;
        case 'x': fmtint(f, 16, false, false); break;
        case 'X': fmtint(f, 16, true, false); break;
        case 'o': fmtint(f, 8, false, false); break;
        case 'p': {
            void *v = va_arg(*f->args, void *);
            char buf[32];
            int n = snprint(buf, sizeof buf, "0x%lx", (unsigned long)v);
            emitpadded(f, buf, n);
            break;
        }
        case 'c': {
            char ch = (char)va_arg(*f->args, int);
            emitpadded(f, &ch, 1);
            break;
        }
        case 'C': {
            char buf[UTFMAX];
            int n = utfput(buf, (uint16_t)va_arg(*f->args, int)); // one 16-bit unit
            emitpadded(f, buf, n);
            break;
        }
        case 's': strconv(f, va_arg(*f->args, const char *)); break;
        case 'r': {
            char copy[ERRMAX];
            memcpy(copy, errbuf(), ERRMAX);
            copy[ERRMAX - 1] = 0;
            strconv(f, copy);
            break;
        }
        case '%': fmtput(f, "%", 1); break;
        default: fmtput(f, directive, p - directive); break;
        }
    }
    va_end(ap);
    return f->total;
}

int vfprint(int fd, const char *fmt, va_list args) {
    char buf[FDBUF];
    Fmt f{};
    f.start = f.out = buf;
    f.end = buf + sizeof buf;
    f.fd = fd;
    fmtformat(&f, fmt, args);
    // The last part, or the whole of a text up to 1024 bytes, is still in buf here. The test of fd
    // has to follow this write, which may be the one that fails.
    flushfd(&f);
    return f.fd == -2 ? -1 : f.total;
}

int fprint(int fd, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vfprint(fd, fmt, args);
    va_end(args);
    return n;
}

int vsnprint(char *buf, int n, const char *fmt, va_list args) {
    Fmt f{};
    char dummy;
    if (n <= 0) {
        buf = &dummy;
        n = 1;
    }
    f.start = f.out = buf;
    // One byte is kept back for the NUL; with n of 1 the buffer is full from the start and fmtput
    // just counts.
    f.end = buf + n - 1;
    f.fd = -1;
    fmtformat(&f, fmt, args);
    *f.out = 0;
    return f.total;
}

int snprint(char *buf, int n, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = vsnprint(buf, n, fmt, args);
    va_end(args);
    return r;
}

int sprint(char *buf, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = vsnprint(buf, 1 << 30, fmt, args);
    va_end(args);
    return r;
}

char *smprint(const char *fmt, ...) {
    va_list args, again;
    va_start(args, fmt);
    // The text is made twice, once to count it and once into a block of that size, so an installed
    // verb runs twice for each directive and must give the same bytes both times.
    va_copy(again, args);
    char probe[1];
    int n = vsnprint(probe, sizeof probe, fmt, args);
    va_end(args);
    char *s = (char *)::malloc(n + 1);
    if (s != nullptr) vsnprint(s, n + 1, fmt, again);
    va_end(again);
    return s;
}

} // namespace vyr
