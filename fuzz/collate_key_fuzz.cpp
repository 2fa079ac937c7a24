// collate's keys over random lines and field specifications: building a key
// never fails, the sort by the keys is in the order keycmp gives, and whole
// lines keep their identity in their keys.
#include "collate/collate.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

jmp_buf back;

void onfinish(const char *) {
    longjmp(back, 1);
}

} // namespace

// The input: option arguments separated by NUL bytes, then a 0xFF byte,
// then the lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *sep = (const uint8_t *)memchr(data, 0xFF, size);
    if (sep == nullptr) return 0;
    std::vector<std::string> args{"collate"};
    std::string cur;
    for (const uint8_t *p = data; p < sep; p++) {
        if (*p == 0) {
            args.push_back(cur);
            cur.clear();
        } else
            cur += (char)*p;
    }
    args.push_back(cur);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    static collate::Opts o; // kept out of the frame that longjmp leaves
    o = collate::Opts{};
    collate::finishhook = onfinish;
    if (setjmp(back) != 0) return 0;
    collate::parseopts(&o, (int)args.size(), argv.data());
    o.verbose = 0;

    std::vector<collate::Line *> lines;
    const uint8_t *p = sep + 1, *end = data + size;
    while (p < end) {
        const uint8_t *nl = (const uint8_t *)memchr(p, o.eol, end - p);
        size_t n = nl ? nl - p : end - p;
        collate::Line *l = collate::newline(n + 1);
        memcpy(l->text, p, n);
        l->text[n] = o.eol;
        collate::encodekey(&o, l);
        lines.push_back(l);
        p += n + 1;
    }
    collate::sortlines((void **)lines.data(), lines.size());
    // Keys are equal exactly when the texts are, whatever bytes (NUL
    // included) the lines hold and whatever the fields and modifiers: every
    // key ends with the line's bytes, unless -u or -s keeps lines of equal
    // keys equal; and so are keys of whole lines compared plainly.
    bool whole = (!o.uniqmode && !o.stablemode) || (o.nkeys == 0 && !o.fields[0].ties);
    for (size_t i = 1; i < lines.size(); i++) {
        const collate::Line *a = lines[i - 1], *b = lines[i];
        int c = collate::keycmp(a->key, b->key);
        if (c > 0) abort();
        if (whole) {
            // a key held in place has 0x00 where the newline was
            bool same = a->len == b->len && memcmp(a->text, b->text, a->len - 1) == 0;
            if (same != (c == 0)) abort();
        }
    }
    for (collate::Line *l : lines) collate::freeline(l);
    return 0;
}
