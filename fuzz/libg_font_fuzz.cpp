// fontload on arbitrary file contents: it returns null or a Font whose every
// range is a well-formed entry, and never reads or writes out of bounds.
#include "libg/libg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

char path[] = "/tmp/libg_font_fuzz.XXXXXX";
int fd = -1;

bool isgap(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

void check(const libg::Font *f) {
    if (strcmp(f->name, path) != 0 || f->height == 0 || f->ascent <= 0 || f->nrange < 1) abort();
    for (int i = 0; i < f->nrange; i++) {
        const libg::Fontrange *r = f->ranges[i];
        if (r->min > r->max || r->file == nullptr || r->file[0] == 0 || r->unused != nullptr)
            abort();
        for (const char *p = r->file; *p; p++)
            if (isgap(*p)) abort();
    }
}

void release(libg::Font *f) {
    for (int i = 0; i < f->nrange; i++) {
        free(f->ranges[i]->file);
        free(f->ranges[i]);
    }
    free(f->ranges);
    free(f->name);
    free(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fd < 0 && (fd = mkstemp(path)) < 0) abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) abort();
    if (libg::Font *f = libg::fontload(path)) {
        check(f);
        release(f);
    }
    return 0;
}
