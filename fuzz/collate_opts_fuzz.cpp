// collate's option parser on random argument vectors: it returns with a
// consistent field table or ends the program with one of its named statuses.
#include "collate/collate.h"
#include "vyr/vyr.h"

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

jmp_buf back;

// Success only after --help or --version, which answer on standard output;
// a list of names (--files0-from) or a seed (--random-source) may also be
// a file that cannot be opened or read.
void onfinish(const char *status) {
    if (status != nullptr && strcmp(status, "option") != 0 && strcmp(status, "bix") != 0 &&
        strcmp(status, "open") != 0 && strcmp(status, "read") != 0)
        abort();
    longjmp(back, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // --files0-from=- reads standard input: an empty one, never a terminal.
    static FILE *in = freopen("/dev/null", "r", stdin);
    (void)in;
    // Arguments are separated by NUL bytes.
    std::vector<std::string> args{"collate"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 40; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else
            cur += (char)data[i];
    }
    args.push_back(cur);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();

    static collate::Opts o; // kept out of the frame that longjmp leaves
    o = collate::Opts{};
    collate::finishhook = onfinish;
    if (setjmp(back) != 0) return 0;
    collate::parseopts(&o, argc, argv.data());

    if (o.nkeys < 0 || o.nkeys >= collate::NFIELDS) abort();
    for (int k = 0; k <= o.nkeys; k++)
        if (o.fields[k].encoder == nullptr) abort();
    int n = 0;
    for (int i = 1; i < argc; i++) n += argv[i] != nullptr;
    if (o.files0 != nullptr) {
        // The names read stand in for the command line's, which are none.
        if (n != 0) abort();
        while (o.files0[n + 1] != nullptr) n++;
    }
    if (n != o.ninputs) abort();
    if (o.checkmode && n > 1) abort();
    if (o.seplen == 1 && o.sep[0] == '\n') abort();
    if (o.seqkeys && (!(o.stablemode || o.uniqmode) || o.checkmode)) abort();
    collate::showfields(&o);
    vyr::free(o.files0);
    return 0;
}
