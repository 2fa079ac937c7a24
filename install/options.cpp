// install's options, and the modes, users and groups they name.
#include "install/options.h"
#include "startup/startup.h"
#include "vyr/vyr.h"

#include <cstring>

namespace install {

Options opt;

namespace {

const char Eunknown[] = "unknown option ";
const char Enovalue[] = "missing value for ";

// What --help and --version stand for among the letters.
enum { HELP = 1, VERSION = 2 };

const char version[] = "install 1.0\n";

const char help[] =
    "usage: install [-cCDpsTv] [-m mode] [-o owner] [-g group] fromfile tofile\n"
    "       install [options] fromfile ... todir\n"
    "       install [options] -t todir fromfile ...\n"
    "       install [options] -d dir ...\n"
    "Copies each file into place whole: a new file beside the destination, renamed\n"
    "over it once complete, so that a running program keeps its old copy.\n"
    "  -c                            accepted, changes nothing\n"
    "  -C  --compare                 leave a destination with the same bytes, mode,\n"
    "                                owner and group untouched\n"
    "  -d  --directory               make each operand a directory, with its parents\n"
    "  -D                            make the destination's missing directories first\n"
    "  -g  --group=group             the copy's group, by name or number\n"
    "  -m  --mode=mode               the copy's mode, octal or as chmod takes it\n"
    "  -o  --owner=owner             the copy's owner, by name or number\n"
    "  -p  --preserve-timestamps     the copy gets its source's times\n"
    "  -s  --strip                   run strip on the copy\n"
    "  -t  --target-directory=dir    copy every operand into dir\n"
    "  -T  --no-target-directory     tofile is the destination even when a directory\n"
    "  -v  --verbose                 tell each copy and each directory made\n"
    "      --help, --version         this summary, or the version, and nothing else\n";

struct Longopt {
    const char *name;
    char letter; // the short form
};

const Longopt longopts[] = {
    {"compare", 'C'}, {"directory", 'd'},           {"group", 'g'},   {"help", HELP},
    {"mode", 'm'},    {"no-target-directory", 'T'}, {"owner", 'o'},   {"preserve-timestamps", 'p'},
    {"strip", 's'},   {"target-directory", 't'},    {"verbose", 'v'}, {"version", VERSION},
};

bool takesvalue(char c) {
    return c == 'm' || c == 'o' || c == 'g' || c == 't';
}

void setvalue(char c, const char *v) {
    switch (c) {
    case 'm': opt.mode = v; break;
    case 'o': opt.owner = v; break;
    case 'g': opt.group = v; break;
    default: opt.targetdir = v; break;
    }
}

// False for a letter that is no option.
bool setflag(char c) {
    switch (c) {
    case 'c': break; // copy, which is all install ever does
    case 'd': opt.dirs = true; break;
    case 'D': opt.parents = true; break;
    case 'p': opt.keeptimes = true; break;
    case 's': opt.strip = true; break;
    case 'v': opt.verbose = true; break;
    case 'C': opt.compare = true; break;
    case 'T': opt.notarget = true; break;
    default: return false;
    }
    return true;
}

// --help and --version answer on standard output and end the program.
[[noreturn]] void tell(const char *text) {
    long n = strlen(text);
    if (vyr::write(1, text, n) != n) {
        vyr::fprint(2, "%s: write standard output: %r\n", argv0);
        vyr::exits("write");
    }
    vyr::exits(nullptr);
}

// The long option a word names, by its whole name or a prefix that fits no
// other; null when there is none.
const Longopt *longopt(const char *name, size_t len) {
    const Longopt *found = nullptr;
    for (const Longopt &o : longopts) {
        if (strncmp(o.name, name, len) != 0) continue;
        if (strlen(o.name) == len) return &o;
        if (found != nullptr) return nullptr;
        found = &o;
    }
    return found;
}

// The value of the option in word, either what follows in the word or the
// next word; i moves past a word taken.
const char *optvalue(const char *rest, const char *word, int argc, char **argv, int *i) {
    if (rest[0] != 0) return rest;
    if (*i + 1 >= argc) usage(Enovalue, word);
    return argv[++*i];
}

} // namespace

char **getoptions(int argc, char **argv, int *n) {
    char **ops = (char **)vyr::malloc((argc + 1) * sizeof *ops);
    if (ops == nullptr) vyr::fatal("out of memory");
    int k = 0;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        char *w = argv[i];
        if (!options || w[0] != '-' || w[1] == 0) {
            ops[k++] = w; // "-" alone is a file name
            continue;
        }
        if (strcmp(w, "--") == 0) {
            options = false;
            continue;
        }
        if (w[1] == '-') {
            const char *name = w + 2;
            const char *eq = strchr(name, '=');
            const Longopt *o = longopt(name, eq != nullptr ? eq - name : strlen(name));
            if (o == nullptr || (eq != nullptr && !takesvalue(o->letter))) usage(Eunknown, w);
            if (o->letter == HELP) tell(help);
            if (o->letter == VERSION) tell(version);
            if (takesvalue(o->letter))
                setvalue(o->letter, eq != nullptr ? eq + 1 : optvalue("", w, argc, argv, &i));
            else
                setflag(o->letter);
            continue;
        }
        for (const char *s = w + 1; *s != 0; s++) {
            if (takesvalue(*s)) {
                setvalue(*s, optvalue(s + 1, w, argc, argv, &i));
                break;
            }
            if (!setflag(*s)) usage(Eunknown, w);
        }
    }
    ops[k] = nullptr;
    *n = k;
    return ops;
}

void usage(const char *text, const char *word) {
    if (text != nullptr) vyr::fprint(2, "%s: %s%s\n", argv0, text, word);
    vyr::fprint(2, "usage:\t%s fromfile tofile\n", argv0);
    vyr::fprint(2, "\t%s fromfile ... todir\n", argv0);
    vyr::exits("usage");
}

namespace {

// The bits a "who" letter covers, its set-id or sticky bit included.
uint32_t whobits(char c) {
    switch (c) {
    case 'u': return 04700;
    case 'g': return 02070;
    case 'o': return 01007;
    default: return 07777;
    }
}

uint32_t permbits(char c, bool isdir, uint32_t now) {
    switch (c) {
    case 'r': return 0444;
    case 'w': return 0222;
    case 'x': return 0111;
    case 'X': return isdir || (now & 0111) != 0 ? 0111 : 0;
    case 's': return 06000;
    default: return 01000; // t
    }
}

} // namespace

long parsemode(const char *s, bool isdir) {
    if (*s >= '0' && *s <= '9') {
        long m = 0;
        for (; *s != 0; s++) {
            if (*s < '0' || *s > '7' || (m = m * 8 + (*s - '0')) > 07777) return -1;
        }
        return m;
    }
    uint32_t m = 0;
    for (;;) {
        uint32_t who = 0;
        for (; *s != 0 && strchr("ugoa", *s) != nullptr; s++) who |= whobits(*s);
        bool anyone = who == 0;
        if (anyone) who = 07777;
        if (*s != '+' && *s != '-' && *s != '=') return -1;
        while (*s == '+' || *s == '-' || *s == '=') {
            char op = *s++;
            uint32_t bits = 0;
            if (anyone && *s >= '0' && *s <= '9') {
                // an octal number for all: the last thing in its clause
                for (; *s >= '0' && *s <= '9'; s++)
                    if (*s > '7' || (bits = bits * 8 + (*s - '0')) > 07777) return -1;
                if (*s != 0 && *s != ',') return -1;
            } else if (*s == 'u' || *s == 'g' || *s == 'o') {
                // the permissions another class has now, for this one
                uint32_t v = (m >> (*s == 'u' ? 6 : *s == 'g' ? 3 : 0)) & 7;
                bits = v * 0111;
                s++;
            } else {
                for (; *s != 0 && strchr("rwxXst", *s) != nullptr; s++)
                    bits |= permbits(*s, isdir, m);
            }
            bits &= who;
            if (op == '+')
                m |= bits;
            else if (op == '-')
                m &= ~bits;
            else
                m = (m & ~who) | bits;
        }
        if (*s == 0) return m;
        if (*s++ != ',') return -1;
    }
}

long lookupid(const char *db, const char *name) {
    long id = -1;
    int fd = vyr::open(db, vyr::OREAD);
    if (fd >= 0 && name[0] != 0) {
        // name:password:number:... one entry a line
        char *text = nullptr;
        long len = 0, cap = 0, n;
        do {
            if (len + 4096 + 1 > cap) {
                cap = 2 * cap + 4096 + 1;
                char *t = (char *)vyr::realloc(text, cap);
                if (t == nullptr) vyr::fatal("out of memory");
                text = t;
            }
            n = vyr::read(fd, text + len, 4096);
            if (n > 0) len += n;
        } while (n > 0);
        if (text != nullptr) {
            text[len] = 0;
            size_t nlen = strlen(name);
            for (char *line = text; line != nullptr && id < 0;) {
                char *next = strchr(line, '\n');
                if (next != nullptr) *next++ = 0;
                char *f = strchr(line, ':');
                if (f != nullptr && (size_t)(f - line) == nlen && strncmp(line, name, nlen) == 0)
                    f = strchr(f + 1, ':');
                else
                    f = nullptr;
                if (f != nullptr && f[1] >= '0' && f[1] <= '9') id = strtol(f + 1, nullptr, 10);
                if (id >= 0xffffffffL) id = -1; // beyond any id: (uid_t)-1 means "none"
                line = next;
            }
            vyr::free(text);
        }
    }
    if (fd >= 0) vyr::close(fd);
    if (id >= 0 || name[0] == 0) return id;
    // not a name: a number
    long v = 0;
    for (const char *s = name; *s != 0; s++) {
        if (*s < '0' || *s > '9' || (v = v * 10 + (*s - '0')) >= 0xffffffffL) return -1;
    }
    return v;
}

} // namespace install
