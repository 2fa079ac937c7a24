// Buffered streams: one 8192-byte buffer per open file, for reading (bytes,
// and whole lines found in the buffer without copying) or for writing (full
// buffers). Write streams are flushed when the process exits.
//
// Transfers go through the descriptor's own offset, as any sequential reader
// or writer's do, so that a stream keeps in step with other users of the
// same open file: a later reader goes on where the stream stopped (bytes
// read ahead into the buffer and not used are given back when the stream is
// drained), and another writer on the file (a report sent to the same file
// by 2>&1) comes between buffers instead of being written over. fileoff
// follows the offset where the descriptor has one.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cstring>

namespace collate {

namespace {

Bstream *flushtab[NFLUSH];
bool flushregistered;

void unflush(Bstream *b) {
    for (Bstream *&slot : flushtab)
        if (slot == b) slot = nullptr;
}

void flushall() {
    for (Bstream *&slot : flushtab) {
        Bstream *b = slot;
        if (b == nullptr) continue;
        slot = nullptr;
        Bdrain(b);
    }
}

// fileoff is -1 for descriptors without an offset (pipes, terminals).
void advance(Bstream *b, long n) {
    if (b->fileoff >= 0) b->fileoff += n;
}

void enterflush(Bstream *b) {
    unflush(b);
    for (Bstream *&slot : flushtab) {
        if (slot == nullptr) {
            slot = b;
            break;
        }
    }
    if (!flushregistered) {
        flushregistered = true;
        vyr::atexit(flushall);
    }
}

} // namespace

int Battach(Bstream *b, int fd, int mode) {
    switch (mode) {
    case 0:
        b->status = Breading;
        b->outpos = 0;
        break;
    case 1:
        enterflush(b);
        b->status = Bwriting;
        b->outpos = -Bsize;
        break;
    default: vyr::fprint(2, "Bopen: unknown mode %d\n", mode); return -1;
    }
    b->inpos = 0;
    b->fd = fd;
    b->owner = 0;
    b->linelen = 0;
    b->size = Bsize;
    b->bufstart = b->buf;
    b->bufend = b->buf + Bsize;
    b->fileoff = vyr::seek(fd, 0, 1);
    return 0;
}

Bstream *Bopen(const char *name, int mode) {
    int m = mode & 3, fd;
    if (m == 0)
        fd = vyr::open(name, mode);
    else if (m == 1)
        fd = vyr::create(name, mode, 0666);
    else {
        vyr::fprint(2, "Bopen: unknown mode %d\n", mode);
        return nullptr;
    }
    if (fd < 0) return nullptr;
    Bstream *b = (Bstream *)vyr::malloc(sizeof(Bstream));
    if (b == nullptr) {
        vyr::close(fd);
        vyr::werrstr("out of memory");
        return nullptr;
    }
    Battach(b, fd, m);
    b->owner = Bmagic;
    return b;
}

int Brelease(Bstream *b) {
    unflush(b);
    Bdrain(b);
    if (b->owner == Bmagic) {
        b->owner = 0;
        vyr::close(b->fd);
        vyr::free(b);
    }
    return 0;
}

int Bdrain(Bstream *b) {
    switch (b->status) {
    case Breading:
        if (b->inpos != 0 && b->fileoff >= 0) {
            vyr::seek(b->fd, b->inpos, 1);
            advance(b, b->inpos);
        }
        b->inpos = 0;
        return 0;
    case Bwriting: {
        int n = Bsize + b->outpos;
        if (n == 0) return 0;
        if (vyr::write(b->fd, b->bufstart, n) != n) {
            b->status = Binactive;
            b->outpos = 0;
            return -1;
        }
        advance(b, n);
        b->outpos = -Bsize;
        return 0;
    }
    default: return -1;
    }
}

int Bgetbyte(Bstream *b) {
    if (b->inpos == 0) {
        if (b->status != Breading) return -1;
        long n = vyr::read(b->fd, b->bufstart, Bsize);
        if (n < 0) {
            b->status = Binactive;
            return -1;
        }
        if (n == 0) return -1;
        if (n < Bsize) memmove(b->bufend - n, b->bufstart, n);
        advance(b, n);
        b->inpos = -n;
    }
    return b->bufend[b->inpos++];
}

char *Bnextline(Bstream *b, int delim) {
    int n = -b->inpos;
    if (n == 0 && b->status != Breading) {
        b->linelen = 0;
        return nullptr;
    }
    uint8_t *start = b->bufend - n;
    uint8_t *d = (uint8_t *)memchr(start, delim, n);
    if (d != nullptr) {
        b->linelen = d - start + 1;
        b->inpos += b->linelen;
        return (char *)start;
    }
    memmove(b->bufstart, start, n);
    while (n < Bsize) {
        long m = b->status == Breading ? vyr::read(b->fd, b->bufstart + n, Bsize - n) : -1;
        if (m <= 0) {
            // A failed read makes the stream inactive, as in Bgetbyte, so
            // that the reader can tell it from the end of the file.
            if (m < 0) b->status = Binactive;
            memmove(b->bufend - n, b->bufstart, n);
            b->linelen = n;
            b->inpos = -n;
            return nullptr;
        }
        advance(b, m);
        uint8_t *fresh = b->bufstart + n;
        n += m;
        d = (uint8_t *)memchr(fresh, delim, m);
        if (d != nullptr) {
            int p = d - b->bufstart;
            if (n < Bsize) memmove(b->bufend - n, b->bufstart, n);
            b->linelen = p + 1;
            b->inpos = b->linelen - n;
            return (char *)(b->bufend - n);
        }
    }
    b->linelen = Bsize;
    b->inpos = -Bsize;
    return nullptr;
}

int Blastlen(Bstream *b) {
    return b->linelen;
}

long Bput(Bstream *b, const void *bytes, long count) {
    const uint8_t *p = (const uint8_t *)bytes;
    long left = count;
    int outpos = b->outpos;
    while (left > 0) {
        if (outpos == 0) {
            if (b->status != Bwriting) return -1;
            if (vyr::write(b->fd, b->bufstart, Bsize) != Bsize) {
                b->status = Binactive;
                b->outpos = 0;
                return -1;
            }
            advance(b, Bsize);
            outpos = -Bsize;
        }
        long k = -outpos < left ? -outpos : left;
        memcpy(b->bufend + outpos, p, k);
        p += k;
        left -= k;
        outpos += k;
    }
    b->outpos = outpos;
    return count;
}

} // namespace collate
