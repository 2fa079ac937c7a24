// The command line: program-wide options, the table of key fields in both
// position forms, the check of every field's modifiers and the choice of its
// encoder, and the -v listing.
#include "collate/collate.h"

#include "vyr/sysname.h"
#include "vyr/vyr.h"

#include <climits>
#include <cstring>

namespace collate {

using vyr::fprint;

namespace {

const Modifier *modifierof(int letter) {
    for (const Modifier &m : modifiers)
        if (m.letter == letter) return &m;
    return nullptr;
}

bool isdigit(int c) {
    return c >= '0' && c <= '9';
}

// Reads decimal digits; numbers too large for 32 bits stay at the largest
// value, which lies beyond the end of any line.
const char *number(const char *s, int32_t *v) {
    int64_t n = 0;
    for (; isdigit(*s); s++) {
        n = n * 10 + (*s - '0');
        if (n > INT32_MAX) n = INT32_MAX;
    }
    *v = (int32_t)n;
    return s;
}

// Replaces the b of a start position by its start bit.
void blankstart(Field *f) {
    if (f->flags & Fblank) f->flags = (f->flags & ~Fblank) | Fblankstart;
}

// -k pos1[,pos2]; the specification is cut at its first comma, in place.
void keyspec(Opts *o, char *spec) {
    addfield(o);
    Field *f = &o->fields[o->nkeys];
    char *comma = strchr(spec, ',');
    if (comma != nullptr) *comma = 0;
    if (*spec) parsepos(o, spec, &f->startfield, &f->startchar, 1, 1);
    blankstart(f);
    if (comma != nullptr && comma[1]) {
        parsepos(o, comma + 1, &f->endfield, &f->endchar, 1, 0);
        if (f->endchar < 1) f->endfield++;
    }
}

// Chooses the encoder that a field's modifiers name, or ends the program
// when they name several; returns the modifier whose encoder it is, or null
// for a field encoded as its bytes.
const Modifier *chooseencoder(Field *f) {
    uint32_t outranked = 0;
    for (const Modifier &m : modifiers)
        if (f->flags & m.bit) outranked |= m.outranks;
    const Modifier *chosen = nullptr;
    for (const Modifier &m : modifiers) {
        if ((f->flags & m.bit) == 0) continue;
        f->ties |= m.ties;
        if (m.encoder == nullptr || (outranked & m.bit)) continue;
        if (chosen != nullptr && chosen->encoder != m.encoder) {
            fprint(2, "sort: illegal combination of flags: %lx\n", (unsigned long)f->flags);
            finish("option");
        }
        chosen = &m;
    }
    f->encoder = chosen != nullptr ? chosen->encoder : (f->flags & Freverse) ? enc_rawrev : enc_raw;
    return chosen;
}

} // namespace

void addfield(Opts *o) {
    if (o->nkeys + 1 >= NFIELDS) {
        fprint(2, "sort: too many fields specified\n");
        finish("option");
    }
    o->nkeys++;
    o->fields[o->nkeys] = Field{};
}

void setflag(Opts *o, int field, int letter) {
    if (const Modifier *m = modifierof(letter)) o->fields[field].flags |= m->bit;
}

void parsepos(Opts *o, const char *s, int32_t *fieldpos, int32_t *charpos, int fieldbase,
              int charbase) {
    int32_t v;
    if (isdigit(*s)) {
        s = number(s, &v);
        *fieldpos = v - fieldbase;
        if (*fieldpos < 0) {
            fprint(2, "sort: field offset must be positive\n");
            finish("option");
        }
    }
    if (*s == '.') {
        s++;
        if (isdigit(*s)) {
            s = number(s, &v);
            *charpos = v - charbase;
            if (*charpos < 0) {
                fprint(2, "sort: character offset must be positive\n");
                finish("option");
            }
        }
    }
    while (*s) {
        Char16 c;
        s += utfdecode(&c, s);
        if (c >= 0x80 || modifierof(c) == nullptr) {
            fprint(2, "sort: unknown option: field.%C\n", c);
            finish("option");
        }
        setflag(o, o->nkeys, c);
    }
}

// The parse under way: the options, and whether a +pos1 waits for its -pos2.
struct Parse {
    Opts *o;
    bool startopen;
    // The option being read as it was written ("-S", "--buffer-size"), for
    // the messages about its value.
    const char *given;
    int givenlen;
    const char *files0from;   // --files0-from
    const char *randomsource; // --random-source
};

namespace {

const char version[] = "collate 1.0\n";

// What --help says after the letters that take no value.
const char synopsis[] = "] [-o out] [-T dir] [-t c] [-k pos1[,pos2]]\n"
                        "               [-S size] [+pos1 [-pos2]] [--name[=value]] [file ...]\n"
                        "Writes the lines of the files (standard input when none or -) in order.\n";

// --parallel=N: a number from 1 on; more than MAXTHREADS stays at that.
void threadcount(Parse *ps, char *value) {
    int64_t n = 0;
    const char *s = value;
    for (; isdigit(*s) && n <= MAXTHREADS; s++) n = n * 10 + (*s - '0');
    while (isdigit(*s)) s++;
    if (s == value || *s != 0 || n < 1) {
        fprint(2, "sort: --parallel needs a number of threads, 1 or more: %s\n", value);
        finish("option");
    }
    ps->o->nthreads = n > MAXTHREADS ? (int)MAXTHREADS : (int)n;
}

[[noreturn]] void badsize(Parse *ps, const char *fmt, const char *value) {
    fprint(2, fmt, ps->givenlen, ps->given, value);
    finish("option");
}

// -S and --buffer-size: kibibytes, or a number with its unit (b for bytes;
// K, M, G, T, P, E, Z, Y for powers of 1024; % for a share of the memory),
// as other sorters take it from the scripts that pass it. It is checked
// and then left aside: the lines held at once bound collate's memory.
void buffersize(Parse *ps, char *value) {
    static const char units[] = "KMGTPEZY"; // and k, m, g and t
    const char *s = value;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    if (*s == '+') s++;
    if (!isdigit(*s)) badsize(ps, "sort: invalid %.*s argument '%s'\n", value);
    uint64_t n = 0;
    bool over = false;
    for (; isdigit(*s); s++) {
        uint64_t d = *s - '0';
        if (n > (UINT64_MAX - d) / 10)
            over = true;
        else
            n = n * 10 + d;
    }
    // The power of 2 the number counts in; one letter at most follows it.
    int shift = 10;
    if (*s != 0) {
        const char *u = strchr(units, strchr("kmgt", *s) != nullptr ? *s - 'a' + 'A' : *s);
        if (s[1] != 0 || (u == nullptr && *s != 'b' && *s != '%') || (over && u == nullptr))
            badsize(ps, "sort: invalid suffix in %.*s argument '%s'\n", value);
        shift = u != nullptr ? 10 * (int)(u - units + 1) : 0;
    }
    // A share of the memory is taken as written, however large.
    if (over || (*s != '%' && n != 0 && (shift >= 64 || n > UINT64_MAX >> shift)))
        badsize(ps, "sort: %.*s argument '%s' too large\n", value);
}

// The separator from the front of value. The lines hold the bytes
// themselves, so it is turned back into the one character or the one byte
// it was typed as.
void setsep(Parse *ps, char *value) {
    Opts *o = ps->o;
    int n = optcharbytes(value);
    if (n == 0) {
        o->seplen = 0;
        return;
    }
    char text[8], bytes[8];
    memcpy(text, value, n);
    text[n] = 0;
    o->seplen = (int)vyr::tosys(bytes, text);
    memcpy(o->sep, bytes, o->seplen);
    if (o->seplen == 1 && o->sep[0] == '\n') {
        fprint(2, "aw come on, bix\n");
        finish("bix");
    }
}

// A modifier given as an option, for the global field.
void globalmodifier(Opts *o, const Modifier *m) {
    if (o->nkeys > 0) fprint(2, "sort: global field set after -k\n");
    o->fields[0].flags |= m->bit;
}

const Modifier *modifiernamed(const char *name, size_t len) {
    for (const Modifier &m : modifiers)
        if (m.name != nullptr && strlen(m.name) == len && memcmp(m.name, name, len) == 0) return &m;
    return nullptr;
}

[[noreturn]] void unknownlong(const char *arg) {
    fprint(2, "sort: unknown option: %s\n", arg);
    finish("option");
}

// -c and -C: the check, telling nothing.
void checkquietly(Parse *ps, char *) {
    ps->o->checkmode = 1;
    ps->o->diagnose = 0;
}

// --check alone or with how it reports: "diagnose-first" tells the first
// line out of order, "quiet" and "silent" tell nothing, as -c. The last of
// the check options decides.
void checkoption(Parse *ps, char *how) {
    ps->o->checkmode = 1;
    if (how == nullptr || strcmp(how, "diagnose-first") == 0)
        ps->o->diagnose = 1;
    else if (strcmp(how, "quiet") == 0 || strcmp(how, "silent") == 0)
        ps->o->diagnose = 0;
    else {
        fprint(2, "sort: unknown option: --check=%s\n", how);
        finish("option");
    }
}

// --help and --version answer on standard output and end the program.
[[noreturn]] void tell(const char *text) {
    long n = strlen(text);
    if (vyr::write(1, text, n) != n) {
        fprint(2, "sort: write standard output: %r\n");
        finish("write");
    }
    finish(nullptr);
}

void tellhelp(Parse *, char *);

// The options but the modifiers (which --help tells first), in the order of
// their letters, case-blind; long names alone last.
const Optrow<Parse> optiontable[] = {
    {'c', nullptr, NOVALUE, checkquietly, "check that the input is in order, writing nothing",
     "-C  --check=quiet, --check=silent"},
    {'C', nullptr, NOVALUE, checkquietly, nullptr},
    {0, "check", JOINEDVALUE, checkoption, "the same, telling the first line out of order",
     "--check, --check=diagnose-first"},
    {'k', "key=pos1[,pos2]", WORDVALUE,
     [](Parse *ps, char *v) {
         ps->startopen = false;
         keyspec(ps->o, v);
     },
     "a key field; a position is f[.c] and modifiers"},
    {'m', "merge", NOVALUE, [](Parse *, char *) {}, "accepted, changes nothing"},
    {'o', "output=file", WORDVALUE, [](Parse *ps, char *v) { ps->o->outname = v; },
     "write to the file, made once all input is read"},
    {'s', "stable", NOVALUE, [](Parse *ps, char *) { ps->o->stablemode = 1; },
     "lines with equal keys keep their input order"},
    {'S', "buffer-size=size", WORDVALUE, buffersize,
     "checked (kibibytes, or with b, K, M, ... or %);\n"
     "memory is bounded by the lines held at once"},
    {'t', "field-separator=c", CHARVALUE, setsep, "fields are separated by c, not by blanks"},
    {'T', "temporary-directory=dir", WORDVALUE, [](Parse *ps, char *v) { ps->o->tmpdir = v; },
     "temporary files go in dir, not $TMPDIR or /tmp"},
    {'u', "unique", NOVALUE, [](Parse *ps, char *) { ps->o->uniqmode = 1; },
     "the first read of lines with equal keys alone"},
    {'v', nullptr, NOVALUE, [](Parse *ps, char *) { ps->o->verbose = 1; },
     "show the fields, the tables and the keys"},
    {'z', "zero-terminated", NOVALUE, [](Parse *ps, char *) { ps->o->eol = 0; },
     "lines end with a NUL, not a newline"},
    {0, "files0-from=file", WORDVALUE, [](Parse *ps, char *v) { ps->files0from = v; },
     "input names, each ended by a NUL, from file\n"
     "(-: standard input), as find -print0 writes them"},
    {0, "parallel=N", WORDVALUE, threadcount,
     "sort on N threads (1: on this one alone; at most 64);\n"
     "by default as many as the CPUs it may use"},
    {0, "random-source=file", WORDVALUE, [](Parse *ps, char *v) { ps->randomsource = v; },
     "R's seed from file, to repeat its order"},
    {0, "help", NOVALUE, tellhelp, "this summary, or the version, and nothing else",
     "--help, --version"},
    {0, "version", NOVALUE, [](Parse *, char *) { tell(version); }, nullptr},
};

// Letters case-blind, so that -M and -m stand together.
int blind(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Puts x into a[0..n), kept in case-blind order of its letter, after those
// of the same.
template <class T, class Letter> void sortedinto(T *a, int *n, T x, Letter letter) {
    int j = (*n)++;
    for (; j > 0 && blind(letter(a[j - 1])) > blind(letter(x)); j--) a[j] = a[j - 1];
    a[j] = x;
}

void tellhelp(Parse *, char *) {
    const Modifier *mods[32]; // one bit each
    int nmods = 0;
    for (const Modifier &m : modifiers)
        sortedinto(mods, &nmods, &m, [](const Modifier *x) { return x->letter; });
    // Every letter that takes no value, the modifiers' first where two tie.
    char letters[128];
    int nletters = 0;
    auto self = [](char c) { return c; };
    for (int k = 0; k < nmods; k++) sortedinto(letters, &nletters, mods[k]->letter, self);
    for (const Optrow<Parse> &r : options)
        if (r.letter != 0 && r.value == NOVALUE) sortedinto(letters, &nletters, r.letter, self);
    letters[nletters] = 0;

    Helptext t;
    helpinit(&t);
    helpadd(&t, "usage: collate [-");
    helpadd(&t, letters);
    helpadd(&t, synopsis);
    for (int k = 0; k < nmods; k++) helpoption(&t, mods[k]->letter, mods[k]->name, mods[k]->help);
    helprows(&t, options);
    tell(t.buf);
}

// The key positions of the old form, +pos1 and -pos2, which look like
// options: a +pos1 opens a field that a -pos2 right after it closes.
bool keyposition(Parse *ps, char *a) {
    Opts *o = ps->o;
    if (a[0] == '-' && (isdigit(a[1]) || a[1] == '.')) {
        if (!ps->startopen) addfield(o);
        Field *f = &o->fields[o->nkeys];
        parsepos(o, a + 1, &f->endfield, &f->endchar, 0, 0);
        ps->startopen = false;
        return true;
    }
    if (a[0] != '+') return false;
    if (!isdigit(a[1]) && a[1] != '.') {
        Char16 c;
        utfdecode(&c, a + 1);
        fprint(2, "sort: unknown option: +%C\n", c);
        finish("option");
    }
    addfield(o);
    Field *f = &o->fields[o->nkeys];
    parsepos(o, a + 1, &f->startfield, &f->startchar, 0, 0);
    blankstart(f);
    ps->startopen = true;
    return true;
}

// The modifiers are options too, for the global field: by letter, and by
// long name without a value.
bool modifierletter(Parse *ps, Char16 c) {
    const Modifier *m = modifierof(c);
    if (m != nullptr) globalmodifier(ps->o, m);
    return m != nullptr;
}

bool modifiername(Parse *ps, const char *word, size_t len) {
    const Modifier *m = modifiernamed(word + 2, len);
    if (m == nullptr) return false;
    if (word[2 + len] == '=') unknownlong(word);
    globalmodifier(ps->o, m);
    return true;
}

void givenas(Parse *ps, const char *given, int len) {
    ps->given = given;
    ps->givenlen = len;
}

void unknownoption(Parse *, const char *word, Char16 letter) {
    if (letter == 0) unknownlong(word);
    fprint(2, "sort: unknown option: -%C\n", letter);
    finish("option");
}

// A long name needs its value; a letter at the end does without.
void novalue(Parse *, const char *word, bool longname) {
    if (!longname) return;
    fprint(2, "sort: option '%s' requires an argument\n", word);
    finish("option");
}

// Long names whole; "-" alone or among letters ends the options.
const Optpolicy<Parse> policy = {
    .prefixes = false,
    .dashends = true,
    .dashinword = true,
    .word = keyposition,
    .letter = modifierletter,
    .name = modifiername,
    .given = givenas,
    .unknown = unknownoption,
    .novalue = novalue,
};

// The whole of the file of --files0-from, a NUL after its last name.
char *readlist(const char *from, long *len) {
    bool in = strcmp(from, "-") == 0;
    int fd = in ? 0 : vyr::open(from, 0);
    if (fd < 0) {
        fprint(2, "sort: open %s: %r\n", from);
        finish("open");
    }
    long n = 0, cap = 4096, got;
    char *buf = (char *)vyr::malloc(cap);
    for (;;) {
        if (buf == nullptr) outofmem();
        if ((got = vyr::read(fd, buf + n, cap - 1 - n)) <= 0) break;
        n += got;
        if (n == cap - 1) buf = (char *)vyr::realloc(buf, cap *= 2);
    }
    if (got < 0) {
        vyr::free(buf);
        fprint(2, "sort: read %s: %r\n", from);
        finish("read");
    }
    if (!in) vyr::close(fd);
    if (n > 0 && buf[n - 1] != 0) buf[n++] = 0;
    *len = n;
    return buf;
}

// --files0-from: the names in the file, each ended by a NUL (the last may
// lack it), are the inputs, and none may be named besides them. A name of
// any bytes reaches its file: each is turned into the program's form, as
// the command line's are. The names and their table are one block.
void readnames0(Parse *ps, int argc, char **argv) {
    const char *from = ps->files0from;
    for (int j = 1; j < argc; j++)
        if (argv[j] != nullptr) {
            fprint(
                2,
                "sort: extra operand '%s'\nfile operands cannot be combined with --files0-from\n",
                argv[j]);
            finish("option");
        }
    long len, count = 0;
    char *list = readlist(from, &len);
    const char *fault = nullptr;
    for (char *p = list; p < list + len && fault == nullptr; p += strlen(p) + 1) {
        count++;
        if (*p == 0)
            fault = "sort: %s:%ld: invalid zero-length file name\n";
        else if (strcmp(p, "-") == 0)
            fault = "sort: %s:%ld: no file name of '-' allowed\n";
    }
    if (fault != nullptr || count == 0) {
        vyr::free(list);
        if (fault != nullptr)
            fprint(2, fault, from, count);
        else
            fprint(2, "sort: no input from '%s'\n", from);
        finish("option");
    }
    if (count > INT32_MAX - 2) outofmem(); // more than ninputs can count
    // Each name in the program's form takes at most three times its bytes.
    size_t table = (count + 2) * sizeof(char *);
    char **names = (char **)vyr::malloc(table + 3 * len);
    if (names == nullptr) outofmem();
    char *text = (char *)names + table;
    names[0] = argv[0];
    int k = 0;
    for (char *p = list; p < list + len; p += strlen(p) + 1) {
        names[++k] = text;
        text += vyr::fromsys(text, p) + 1;
    }
    names[k + 1] = nullptr;
    vyr::free(list);
    ps->o->files0 = names;
    ps->o->ninputs = k;
}

} // namespace

const std::span<const Optrow<Parse>> options = optiontable;

void parseopts(Opts *o, int argc, char **argv) {
    Parse ps{o, false, nullptr, 0, nullptr, nullptr};
    optwalk(&ps, options, policy, argc, argv);
    o->ninputs = 0;
    for (int j = 1; j < argc; j++)
        if (argv[j] != nullptr) o->ninputs++;
    if (ps.files0from != nullptr) readnames0(&ps, argc, argv);

    // R's fields share one seed, read once.
    uint64_t seed[2];
    bool seeded = false;
    for (int k = 0; k <= o->nkeys; k++) {
        Field *f = &o->fields[k];
        if (f->flags == 0) {
            f->flags = o->fields[0].flags;
            if (f->flags & Fblank) f->flags |= Fblankstart;
        }
        f->nlblank = o->eol == 0;
        const Modifier *m = chooseencoder(f);
        if (f->encoder == enc_random) {
            if (!seeded) randomseed(ps.randomsource, seed);
            seeded = true;
            memcpy(f->seed, seed, sizeof seed);
        }
        if (m == nullptr || m->buildmap == nullptr) continue;
        m->buildmap(f);
        if (o->verbose) showmap(f);
    }
    if (o->checkmode && o->ninputs > 1) {
        fprint(2, "sort: -c can have at most one input file\n");
        finish("option");
    }
    // Whole lines compared plainly are equal only when they are the same
    // bytes, so their order is stable already, and which of them -u keeps
    // makes no difference; the check compares lines in their input order.
    bool wholeraw = o->nkeys == 0 && !o->fields[0].ties;
    o->seqkeys = (o->stablemode || o->uniqmode) && !o->checkmode && !wholeraw;
}

void showfields(const Opts *o) {
    // Each field takes at most about sixty bytes, so the fields fit; the
    // output name, of any length, is printed on its own.
    char buf[64 * NFIELDS];
    int n = vyr::snprint(buf, sizeof buf, "sort");
    auto add = [&](const char *fmt, auto... args) {
        n += vyr::snprint(buf + n, sizeof buf - n, fmt, args...);
    };
    // A position's counts of fields and characters, "*" where none was given.
    auto position = [&](char lead, int32_t fields, int32_t chars) {
        if (fields < 0)
            add(" %c*", lead);
        else
            add(" %c%d", lead, fields);
        if (chars < 0)
            add(".*");
        else
            add(".%d", chars);
    };
    for (int k = 0; k <= o->nkeys; k++) {
        const Field *f = &o->fields[k];
        const char *prefix = " -";
        if (k > 0) {
            prefix = "";
            position('+', f->startfield, f->startchar);
            if (f->flags & Fblankstart) add("b");
            position('-', f->endfield, f->endchar);
        }
        for (const Modifier &m : modifiers)
            if (f->flags & m.bit) add("%s%c", prefix, m.letter);
    }
    fprint(2, "%s%s%s%s%s%s%s\n", buf, o->checkmode ? " -c" : "", o->uniqmode ? " -u" : "",
           o->stablemode ? " -s" : "", o->eol == 0 ? " -z" : "", o->outname ? " -o " : "",
           o->outname ? o->outname : "");
}

} // namespace collate
