// install's options, and the modes, users and groups they name.
#include "install/options.h"
#include "startup/startup.h"
#include "vyr/vyr.h"

#include <cstring>

namespace install {

// The one set of options in this unit: getoptions passes its address to optwalk, and the table's
// handlers write the values through the pointer they are given.
Options opt;

namespace {

// These two texts end in a blank because usage prints text and word with nothing between them.
const char Eunknown[] = "unknown option ";
const char Enovalue[] = "missing value for ";

const char version[] = "install 1.0\n";

// What --help says before the options.
const char synopsis[] =
    "usage: install [-cCDpsTv] [-m mode] [-o owner] [-g group] fromfile tofile\n"
    "       install [options] fromfile ... todir\n"
    "       install [options] -t todir fromfile ...\n"
    "       install [options] -d dir ...\n"
    "Copies each file into place whole: a new file beside the destination, renamed\n"
    "over it once complete, so that a running program keeps its old copy.\n";

// --help and --version answer on standard output and end the program.
[[noreturn]] void tell(const char *text) {
    long n = strlen(text);
    // A short count is treated like an error, so help cut off by a full disk does not pass for a
    // complete answer.
    if (vyr::write(1, text, n) != n) {
        vyr::fprint(2, "%s: write standard output: %r\n", argv0);
        vyr::exits("write");
    }
    vyr::exits(nullptr);
}

// Declared ahead because the two need each other: the table points to tellhelp, and tellhelp lists
// the table through options.
void tellhelp(Options *, char *);

// In the order of the letters, each case-blind; a long name alone goes last.
const Optrow<Options> optiontable[] = {
    {'c', nullptr, NOVALUE, [](Options *, char *) {}, "accepted, changes nothing"},
    {'C', "compare", NOVALUE, [](Options *o, char *) { o->compare = true; },
     "leave a destination with the same bytes, mode,\nowner and group untouched"},
    {'d', "directory", NOVALUE, [](Options *o, char *) { o->dirs = true; },
     "make each operand a directory, with its parents"},
    {'D', nullptr, NOVALUE, [](Options *o, char *) { o->parents = true; },
     "make the destination's missing directories first"},
    {'g', "group=group", WORDVALUE, [](Options *o, char *v) { o->group = v; },
     "the copy's group, by name or number"},
    {'m', "mode=mode", WORDVALUE, [](Options *o, char *v) { o->mode = v; },
     "the copy's mode, octal or as chmod takes it"},
    {'o', "owner=owner", WORDVALUE, [](Options *o, char *v) { o->owner = v; },
     "the copy's owner, by name or number"},
    {'p', "preserve-timestamps", NOVALUE, [](Options *o, char *) { o->keeptimes = true; },
     "the copy gets its source's times"},
    {'s', "strip", NOVALUE, [](Options *o, char *) { o->strip = true; }, "run strip on the copy"},
    {'t', "target-directory=dir", WORDVALUE, [](Options *o, char *v) { o->targetdir = v; },
     "copy every operand into dir"},
    {'T', "no-target-directory", NOVALUE, [](Options *o, char *) { o->notarget = true; },
     "tofile is the destination even when a directory"},
    {'v', "verbose", NOVALUE, [](Options *o, char *) { o->verbose = true; },
     "tell each copy and each directory made"},
    {0, "help", NOVALUE, tellhelp, "this summary, or the version, and nothing else",
     "--help, --version"},
    {0, "version", NOVALUE, [](Options *, char *) { tell(version); }, nullptr},
};

void tellhelp(Options *, char *) {
    Helptext t;
    helpinit(&t);
    helpadd(&t, synopsis);
    helprows(&t, options);
    tell(t.buf);
}

// The policy's two error handlers can be noreturn because usage ends in exits; a bad word
// therefore never comes back to the walk.
[[noreturn]] void unknown(Options *, const char *word, Char16) {
    usage(Eunknown, word);
}

[[noreturn]] void novalue(Options *, const char *word, bool) {
    usage(Enovalue, word);
}

// Long names also by a beginning that names one alone; a lone "-" is a file
// name among the options.
const Optpolicy<Options> policy = {
    .prefixes = true,
    .dashends = false,
    .dashinword = false,
    .word = nullptr,
    .letter = nullptr,
    .name = nullptr,
    .given = nullptr,
    .unknown = unknown,
    .novalue = novalue,
};

} // namespace

const std::span<const Optrow<Options>> options = optiontable;

// Returns the operands as a null-terminated array from vyr::malloc, with their count in *n. A bad
// option ends the program before it returns.
char **getoptions(int argc, char **argv, int *n) {
    // The walk consumes a copy; argv itself is left as it is.
    char **ops = (char **)vyr::malloc((argc + 1) * sizeof *ops);
    if (ops == nullptr) vyr::fatal("out of memory");
    memcpy(ops, argv, argc * sizeof *ops);
    optwalk(&opt, options, policy, argc, ops);
    int k = 0;
    // Slots the walk has set to null are dropped and the rest slide down over the program name.
    // With install -v a b and -v consumed, the array becomes a, b, null and the count 2. k stays
    // below i, so no slot is overwritten before it is read.
    for (int i = 1; i < argc; i++)
        if (ops[i] != nullptr) ops[k++] = ops[i];
    ops[k] = nullptr;
    *n = k;
    return ops;
}

// With a null text only the usage lines are printed and word is not looked at.
void usage(const char *text, const char *word) {
    if (text != nullptr) vyr::fprint(2, "%s: %s%s\n", argv0, text, word);
    vyr::fprint(2, "usage:\t%s fromfile tofile\n", argv0);
    vyr::fprint(2, "\t%s fromfile ... todir\n", argv0);
    vyr::exits("usage");
}

namespace {

// The bits a "who" letter covers, its set-id or sticky bit included.
uint32_t whobits(char c) {
    // The three classes share no bit and together make 07777, the default used for 'a'.
    switch (c) {
    case 'u': return 04700;
    case 'g': return 02070;
    case 'o': return 01007;
    default: return 07777;
    }
}

// Gives the bits for every class at once; parsemode cuts them down to the chosen ones. So u+s is
// 06000 & 04700 = 04000, and u+t comes to nothing.
uint32_t permbits(char c, bool isdir, uint32_t now) {
    switch (c) {
    case 'r': return 0444;
    case 'w': return 0222;
    case 'x': return 0111;
    // X depends on the mode built so far, so clause order matters: for a file, u=x,g=X gives 0110,
    // but g=X,u=x gives 0100.
    case 'X': return isdir || (now & 0111) != 0 ? 0111 : 0;
    case 's': return 06000;
    default: return 01000; // t
    }
}

} // namespace

// The mode as a number up to 07777, or -1 when s is malformed or empty. Symbolic clauses start
// from 0, not from an existing file's mode: u=rwx,go=rx gives 0700, then 0755.
long parsemode(const char *s, bool isdir) {
    if (*s >= '0' && *s <= '9') {
        long m = 0;
        for (; *s != 0; s++) {
            // The limit is tested at each digit, so a long string of digits is refused before m
            // can overflow.
            if (*s < '0' || *s > '7' || (m = m * 8 + (*s - '0')) > 07777) return -1;
        }
        return m;
    }
    uint32_t m = 0;
    for (;;) {
        uint32_t who = 0;
        // The test for 0 is needed because strchr also finds the terminating null, which would
        // carry the loop past the end of s.
        for (; *s != 0 && strchr("ugoa", *s) != nullptr; s++) who |= whobits(*s);
        bool anyone = who == 0;
        if (anyone) who = 07777;
        if (*s != '+' && *s != '-' && *s != '=') return -1;
        // One clause may hold several operators for the same classes: u=rw+x gives 0600, then
        // 0700.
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
                // Multiplying by 0111 repeats the three bits in each class, and the mask keeps the
                // wanted one: in u=rw,g=u, 6 becomes 0666, then 060, for a mode of 0660.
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
        // After a comma the loop demands another clause, so a trailing comma is an error.
        if (*s++ != ',') return -1;
    }
}

// The number for name, taken from the file db or, failing that, from name itself as decimal
// digits; -1 when neither gives one. A db that can't be opened just leaves the second way.
long lookupid(const char *db, const char *name) {
    long id = -1;
    int fd = vyr::open(db, vyr::OREAD);
    if (fd >= 0 && name[0] != 0) {
        // name:password:number:... one entry a line
        char *text = nullptr;
        long len = 0, cap = 0, n;
        do {
            // Keeps room for a full read plus the terminating null stored after the loop.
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
                // Comparing lengths first keeps a name from matching a longer one that begins with
                // it.
                if (f != nullptr && (size_t)(f - line) == nlen && strncmp(line, name, nlen) == 0)
                    f = strchr(f + 1, ':');
                else
                    f = nullptr;
                // An entry without a usable number does not end the search; a later line with the
                // same name can still match.
                if (f != nullptr && f[1] >= '0' && f[1] <= '9') id = strtol(f + 1, nullptr, 10);
                if (id >= 0xffffffffL) id = -1; // beyond any id: (uid_t)-1 means "none"
                line = next;
            }
            vyr::free(text);
        }
    }
    if (fd >= 0) vyr::close(fd);
    // The file wins over the digits, so an entry whose name is itself a number gives that entry's
    // id. An empty name is -1, not 0.
    if (id >= 0 || name[0] == 0) return id;
    // not a name: a number
    long v = 0;
    for (const char *s = name; *s != 0; s++) {
        // The largest number accepted is 4294967294.
        if (*s < '0' || *s > '9' || (v = v * 10 + (*s - '0')) >= 0xffffffffL) return -1;
    }
    return v;
}

} // namespace install
