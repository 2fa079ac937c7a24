// Runs written: a batch's sorted lines or a merge's, from the start of the
// run's file, through a large buffer. A write or a close that fails ends
// the sort, naming the run.
#include "collate/engine.h"

#include <cerrno>

namespace collate {

void runbegin(Runout *w, int fd, int run, bool again) {
    w->fd = fd;
    w->run = run;
    w->n = 0;
    if (w->buf == nullptr) {
        w->buf = (char *)getmem(nullptr, OUTSIZE);
    }
    // Written again by another thread: the same bytes over the same run.
    if (again && vyr::seek(fd, 0, 0) < 0) failrun("write", "write", run);
}

namespace {

void runflush(Runout *w) {
    if (w->n > 0 && vyr::write(w->fd, w->buf, w->n) != w->n) failrun("write", "write", w->run);
    w->n = 0;
}

} // namespace

void runput(Runout *w, const void *p, long n) {
    if (w->n + n > OUTSIZE) {
        runflush(w);
        if (n > OUTSIZE) {
            if (vyr::write(w->fd, p, n) != n) failrun("write", "write", w->run);
            return;
        }
    }
    memcpy(w->buf + w->n, p, n);
    w->n += n;
}

void runline(const Opts *o, Runout *w, const char *text, int len, const uint8_t *key, int keylen) {
    // Under -s a run's line begins with its sequence number, the end of its key.
    if (o->seqkeys) runput(w, key + keylen - SEQLEN, SEQLEN);
    if (len <= OUTSIZE - w->n) {
        memcpy(w->buf + w->n, text, len);
        w->buf[w->n + len - 1] = o->eol; // a key held in place has 0x00 there
        w->n += len;
        return;
    }
    runput(w, text, len - 1);
    runput(w, &o->eol, 1);
}

void runend(Runout *w) {
    runflush(w);
    vyr::free(w->buf);
    w->buf = nullptr;
    // A file system may report a failed write only here. An interrupted
    // close has closed the descriptor all the same.
    int r = vyr::close(w->fd);
    w->fd = -1;
    if (r < 0 && errno != EINTR) failrun("write", "write", w->run);
}

void rundrop(Runout *w) {
    vyr::free(w->buf);
    w->buf = nullptr;
}

} // namespace collate
