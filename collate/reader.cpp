// Reading the inputs, in order, each to its end: large reads into a batch's
// buffer, cut into lines at their end-of-line bytes. A line goes to online
// as soon as it is complete, until the reading turns to batches of bytes
// for the workers: then a batch that is full goes to them once the line
// after it is complete, the bytes after it beginning the next. A last line
// without its end gets one, with a warning; a read that fails ends the sort.
#include "collate/engine.h"

namespace collate {

using vyr::fprint;

namespace {

enum {
    READSIZE = 1 << 20, // the most asked for at a time for batches of bytes
    LINEREAD = 1 << 16, // and for lines made as read, which need no more
};

// The bytes of whole lines in the buffer, from whole on, as batches: each
// full one that has a complete line after it is handed over.
void cutbatches(Reader *r) {
    const char eol = r->o->eol;
    for (;;) {
        Batch *b = r->cur;
        char *p = b->raw + b->whole, *end = b->raw + b->len;
        while (b->nlines < NLINES) {
            char *e = (char *)memchr(p, eol, end - p);
            if (e == nullptr) break;
            p = e + 1;
            b->nlines++;
        }
        b->whole = p - b->raw;
        if (b->nlines < NLINES || memchr(p, eol, end - p) == nullptr) return;
        Batch *nb = newbatch();
        growraw(nb, end - p + READSIZE);
        memcpy(nb->raw, p, end - p);
        nb->len = end - p;
        b->len = b->whole;
        r->cur = nb;
        b->first = r->nread;
        r->nread += b->nlines;
        handoff(b, false);
    }
}

// The complete lines from whole on, one by one; what is left of the buffer
// then moves to its front, so that it holds no more than a read and a line.
// Alone (every worker gone for want of memory), the reading thread goes
// back to making the lines as it reads them, which needs the least memory:
// the lines of the batch begun are made next.
void backtolines(Reader *r) {
    if (!r->raw || !workersgone()) return;
    r->raw = false;
    r->cur->nlines = 0;
    r->cur->whole = 0;
}

void cutlines(Reader *r, const char *name) {
    Batch *b = r->cur;
    backtolines(r);
    if (r->raw) {
        cutbatches(r);
        return;
    }
    char *p = b->raw + b->whole, *end = b->raw + b->len;
    for (char *e; (e = (char *)memchr(p, r->o->eol, end - p)) != nullptr; p = e + 1)
        if (!r->online(r, p, e - p + 1, name)) break;
    long left = end - p;
    memmove(b->raw, p, left);
    b->len = left;
    b->whole = 0;
    if (r->raw) cutbatches(r);
}

void readfd(Reader *r, int fd, const char *name) {
    for (;;) {
        backtolines(r);
        Batch *b = r->cur;
        // With -v the lines are listed as they are read, a stream's buffer
        // at a time (what is left of a line, and the rest), so that a
        // failing read leaves the same listing as ever.
        long size = r->raw ? READSIZE : LINEREAD, left = b->len - b->whole;
        if (r->o->verbose) size = left < Bsize ? (long)Bsize - left : (long)Bsize;
        if (b->cap - b->len < size) growraw(b, b->len + size);
        long n = vyr::read(fd, b->raw + b->len, size);
        if (n < 0) fail("read", "read", name);
        if (n == 0) break;
        b->len += n;
        if (b->len - b->whole > INT32_MAX - 64) outofmem(); // a line too long to hold
        cutlines(r, name);
    }
    Batch *b = r->cur;
    if (b->len > b->whole) {
        fprint(2, "sort: newline added\n");
        growraw(b, b->len + 1);
        b->raw[b->len++] = r->o->eol;
        cutlines(r, name);
    }
}

} // namespace

void readinputs(Reader *r, int argc, char **argv) {
    auto input = [&](const char *name) {
        if (r->oninput != nullptr) r->oninput(r);
        if (strcmp(name, "-") == 0) {
            readfd(r, 0, name);
            return;
        }
        int fd = vyr::open(name, 0);
        if (fd < 0) fail("open", "open", name);
        readfd(r, fd, name);
        vyr::close(fd);
    };
    for (int i = 1; i < argc; i++)
        if (argv[i] != nullptr) input(argv[i]);
    if (r->o->ninputs == 0) input("-");
}

} // namespace collate
