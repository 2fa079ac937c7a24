// Lines in streams: the next line of an input or a run with its key, the
// warning for a last line without its end, a line written to the output or
// to a run (under -s a run's lines carry their sequence numbers), and the
// end of the program on a failed read or write.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <cerrno>
#include <cstring>

namespace collate {

using vyr::fprint;

namespace {

Bstream *outstream; // the output
const char *outlabel = "standard output";

char *longbuf; // lines that do not fit the stream's buffer
long longcap;

uint64_t nread; // lines read from the inputs: the sequence number of the next

} // namespace

// A write that failed ends the sort; the runs go, the one being written
// included. A reader that has gone away (a sorter cut off by head) is no
// news worth a message.
void writefailed(Bstream *b) {
    if (errno != EPIPE) fprint(2, "sort: write %s: %r\n", b == outstream ? outlabel : writingrun());
    finish("write");
}

const char *longbytes(const Opts *o, Bstream *b, long *len) {
    const uint8_t eol = o->eol;
    long got = 0;
    for (;;) {
        int c = Bgetbyte(b);
        if (c < 0) {
            if (b->status == Binactive) return nullptr; // a read error
            fprint(2, "sort: newline added\n");
            c = eol;
        }
        if (got == longcap) {
            long cap = longcap ? 2 * longcap : 2 * Bsize;
            if (cap > INT32_MAX - 64) outofmem();
            char *nb = (char *)vyr::realloc(longbuf, cap);
            if (nb == nullptr) outofmem();
            longbuf = nb;
            longcap = cap;
        }
        longbuf[got++] = c;
        if (c == eol) break;
    }
    *len = got;
    return longbuf;
}

void setoutput(Bstream *b, const char *name) {
    outstream = b;
    if (name != nullptr) outlabel = name;
}

Line *inputline(const Opts *o, const char *text, long len, Mem m) {
    if (!o->seqkeys) return makeline(o, text, len, nullptr, m);
    uint8_t seq[SEQLEN];
    putseq(seq, nread++);
    return makeline(o, text, len, seq, m);
}

Line *nextline(const Opts *o, Bstream *b) {
    long n;
    const char *p = nextbytes(o, b, &n);
    return p ? inputline(o, p, n, Mblock) : nullptr;
}

// Under -s a line of a run begins with its sequence number (SEQLEN bytes,
// none of them a line's end), which goes back to the end of its key.
Line *nextrunline(const Opts *o, Bstream *b) {
    long n;
    const char *p = nextbytes(o, b, &n);
    if (p == nullptr) return nullptr;
    if (!o->seqkeys) return makeline(o, p, n);
    if (n <= SEQLEN) { // nothing collate wrote; read as a line of its own
        uint8_t zero[SEQLEN];
        putseq(zero, 0);
        return makeline(o, p, n, zero);
    }
    return makeline(o, p + SEQLEN, n - SEQLEN, (const uint8_t *)p);
}

void emitlong(const Opts *o, Bstream *b, Line *l, bool torun) {
    if (torun && o->seqkeys && Bput(b, l->key->bytes + l->key->len - SEQLEN, SEQLEN) != SEQLEN)
        writefailed(b);
    bool inplace = keyinplace(l);
    int len = l->len;
    if (len <= -b->outpos) {
        uint8_t *p = b->bufend + b->outpos;
        memcpy(p, l->text, len);
        p[len - 1] = o->eol;
        b->outpos += len;
        return;
    }
    if (inplace) l->text[len - 1] = o->eol;
    long n = Bput(b, l->text, len);
    if (inplace) l->text[len - 1] = 0x00;
    if (n != len) writefailed(b);
}

void readerror(Bstream *b, const char *name) {
    if (b->status != Binactive) return;
    fprint(2, "sort: read %s: %r\n", name);
    finish("read");
}

void closewrite(Bstream *b, int fd) {
    if (Bdrain(b) < 0) writefailed(b);
    Brelease(b);
    // A file system may report a failed write only here. An interrupted
    // close has closed the descriptor all the same.
    if (vyr::close(fd) < 0 && errno != EINTR) writefailed(b);
}

} // namespace collate
