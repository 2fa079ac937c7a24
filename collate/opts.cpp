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

// The modifier letters in listing order, with their bits.
struct Modifier {
    char letter;
    uint32_t bit;
};
const Modifier modifiers[] = {
    {'b', Fblank},  {'d', Fdict},  {'f', Ffold},    {'g', Fgeneral},
    {'i', Fignore}, {'M', Fmonth}, {'n', Fnumeric}, {'r', Freverse},
    {'w', Fwhite},  {'h', Fhuman}, {'V', Fversion},
};

uint32_t flagof(int letter) {
    for (const Modifier &m : modifiers)
        if (m.letter == letter) return m.bit;
    return 0;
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

// Chooses the encoder for a field's modifiers, or ends the program.
void chooseencoder(Field *f) {
    uint32_t m = f->flags & ~(Fblank | Fblankstart);
    uint32_t base = m & ~Freverse;
    if (base == 0)
        f->encoder = (m & Freverse) ? enc_rawrev : enc_raw;
    else if ((base & ~(Fdict | Ffold | Fignore | Fwhite)) == 0)
        f->encoder = enc_mapped;
    else if ((base & ~(Fnumeric | Fgeneral)) == 0)
        f->encoder = enc_numeric;
    else if (base == Fmonth)
        f->encoder = enc_month;
    else if (base == Fhuman)
        f->encoder = enc_human;
    else if (base == Fversion)
        f->encoder = enc_version;
    else {
        fprint(2, "sort: illegal combination of flags: %lx\n", (unsigned long)f->flags);
        finish("option");
    }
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
    o->fields[field].flags |= flagof(letter);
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
        if (c >= 0x80 || flagof(c) == 0) {
            fprint(2, "sort: unknown option: field.%C\n", c);
            finish("option");
        }
        setflag(o, o->nkeys, c);
    }
}

namespace {

// What --help, --version and --parallel stand for among the letters.
enum { HELP = 1, VERSION = 2, PARALLEL = 3 };

const char version[] = "collate 1.0\n";

const char usage[] =
    "usage: collate [-bcCdfghiMmnrsuVvwz] [-o out] [-T dir] [-t c] [-k pos1[,pos2]]\n"
    "               [+pos1 [-pos2]] [--name[=value]] [file ...]\n"
    "Writes the lines of the files (standard input when none or -) in order.\n"
    "  -b  --ignore-leading-blanks   skip blanks before the characters of a position\n"
    "  -d  --dictionary-order        only blanks, letters and digits take part\n"
    "  -f  --ignore-case             fold lower case (and accents) to upper case\n"
    "  -g  --general-numeric-sort    numeric, with an exponent\n"
    "  -h  --human-numeric-sort      numeric, with a unit: K (or k), M, G, T, P, E, Z, Y\n"
    "  -i  --ignore-nonprinting      only the printable characters take part\n"
    "  -M  --month-sort              month names, JAN to DEC\n"
    "  -n  --numeric-sort            numeric\n"
    "  -r  --reverse                 reverse the order\n"
    "  -V  --version-sort            version numbers: runs of digits compare as numbers\n"
    "  -w                            leave spaces and tabs out\n"
    "  -c  -C  --check=quiet, --check=silent\n"
    "                                check that the input is in order, writing nothing\n"
    "      --check, --check=diagnose-first\n"
    "                                the same, telling the first line out of order\n"
    "  -k  --key=pos1[,pos2]         a key field; a position is f[.c] and modifiers\n"
    "  -m  --merge                   accepted, changes nothing\n"
    "  -o  --output=file             write to the file, made once all input is read\n"
    "  -s  --stable                  lines with equal keys keep their input order\n"
    "  -t  --field-separator=c       fields are separated by c, not by blanks\n"
    "  -T  --temporary-directory=dir temporary files go in dir, not $TMPDIR or /tmp\n"
    "  -u  --unique                  the first read of lines with equal keys alone\n"
    "  -v                            show the fields, the tables and the keys\n"
    "  -z  --zero-terminated         lines end with a NUL, not a newline\n"
    "      --parallel=N              sort on N threads (1: on this one alone; at most 64);\n"
    "                                by default as many as the CPUs it may use\n"
    "      --help, --version         this summary, or the version, and nothing else\n";

// The long names of the options, each meaning its letter.
struct Longopt {
    const char *name;
    char letter;
};
const Longopt longopts[] = {
    {"reverse", 'r'},
    {"numeric-sort", 'n'},
    {"general-numeric-sort", 'g'},
    {"month-sort", 'M'},
    {"ignore-case", 'f'},
    {"dictionary-order", 'd'},
    {"ignore-nonprinting", 'i'},
    {"ignore-leading-blanks", 'b'},
    {"unique", 'u'},
    {"check", 'c'},
    {"merge", 'm'},
    {"key", 'k'},
    {"field-separator", 't'},
    {"output", 'o'},
    {"temporary-directory", 'T'},
    {"stable", 's'},
    {"zero-terminated", 'z'},
    {"human-numeric-sort", 'h'},
    {"version-sort", 'V'},
    {"parallel", PARALLEL},
    {"help", HELP},
    {"version", VERSION},
};

bool takesvalue(int c) {
    return c == 'o' || c == 'T' || c == 'k' || c == 't' || c == PARALLEL;
}

// --parallel=N: a number from 1 on; more than MAXTHREADS stays at that.
void threadcount(Opts *o, const char *value) {
    int64_t n = 0;
    const char *s = value;
    for (; isdigit(*s) && n <= MAXTHREADS; s++) n = n * 10 + (*s - '0');
    while (isdigit(*s)) s++;
    if (s == value || *s != 0 || n < 1) {
        fprint(2, "sort: --parallel needs a number of threads, 1 or more: %s\n", value);
        finish("option");
    }
    o->nthreads = n > MAXTHREADS ? (int)MAXTHREADS : (int)n;
}

// The next argument as a value, consumed; none at the end.
char *nextvalue(int argc, char **argv, int *i) {
    if (*i + 1 >= argc || argv[*i + 1] == nullptr) return nullptr;
    char *v = argv[++*i];
    argv[*i] = nullptr;
    return v;
}

// The separator from the front of value; returns the bytes it took. The
// command line holds the program's text, where a character beyond 16 bits
// is a pair of halves and a byte that was no character travels escaped;
// the lines hold the bytes themselves, so the separator is turned back into
// the one character or the one byte it was typed as.
int setsep(Opts *o, const char *value) {
    if (*value == 0) {
        o->seplen = 0;
        return 0;
    }
    int n;
    uint32_t c;
    if ((uint8_t)value[0] == 0xED) {
        // Every half and every escape begins with this byte: a high half
        // followed by a low one is one character, anything else one unit.
        Char16 h, l;
        n = utfdecode(&h, value);
        if (h >= 0xD800 && h < 0xDC00 && utfdecode(&l, value + n) == 3 && l >= 0xDC00 && l < 0xE000)
            n += 3;
    } else
        n = vyr::sysdecode(value, &c); // a character, or a byte that is none
    char text[8], bytes[8];
    memcpy(text, value, n);
    text[n] = 0;
    o->seplen = (int)vyr::tosys(bytes, text);
    memcpy(o->sep, bytes, o->seplen);
    if (o->seplen == 1 && o->sep[0] == '\n') {
        fprint(2, "aw come on, bix\n");
        finish("bix");
    }
    return n;
}

// An option letter that takes no value.
void optletter(Opts *o, Char16 c) {
    switch (c) {
    case 'b':
    case 'd':
    case 'f':
    case 'g':
    case 'i':
    case 'M':
    case 'n':
    case 'r':
    case 'w':
    case 'h':
    case 'V':
        if (o->nkeys > 0) fprint(2, "sort: global field set after -k\n");
        setflag(o, 0, c);
        break;
    case 'c':
    case 'C':
        o->checkmode = 1;
        o->diagnose = 0;
        break;
    case 's': o->stablemode = 1; break;
    case 'z': o->eol = 0; break;
    case 'u': o->uniqmode = 1; break;
    case 'v': o->verbose = 1; break;
    case 'm': break;
    default: fprint(2, "sort: unknown option: -%C\n", c); finish("option");
    }
}

// The parse under way: the options, and whether a +pos1 waits for its -pos2.
struct Parse {
    Opts *o;
    bool startopen;
};

// o, T or k with its value; none changes nothing.
void optvalue(Parse *ps, int c, char *value) {
    if (value == nullptr) return;
    if (c == 'o')
        ps->o->outname = value;
    else if (c == 'T')
        ps->o->tmpdir = value;
    else {
        ps->startopen = false;
        keyspec(ps->o, value);
    }
}

[[noreturn]] void unknownlong(const char *arg) {
    fprint(2, "sort: unknown option: %s\n", arg);
    finish("option");
}

// --check alone or with how it reports: "diagnose-first" tells the first
// line out of order, "quiet" and "silent" tell nothing, as -c. The last of
// the check options decides.
void checkoption(Opts *o, const char *arg, const char *value) {
    o->checkmode = 1;
    if (value == nullptr || strcmp(value, "diagnose-first") == 0)
        o->diagnose = 1;
    else if (strcmp(value, "quiet") == 0 || strcmp(value, "silent") == 0)
        o->diagnose = 0;
    else
        unknownlong(arg);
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

// --name, --name=value or --name value.
void longoption(Parse *ps, int argc, char **argv, int *i) {
    char *a = argv[*i] + 2;
    char *eq = strchr(a, '=');
    size_t len = eq ? (size_t)(eq - a) : strlen(a);
    int c = 0;
    for (const Longopt &o : longopts)
        if (strlen(o.name) == len && memcmp(o.name, a, len) == 0) c = o.letter;
    if (c == 'c') {
        checkoption(ps->o, argv[*i], eq ? eq + 1 : nullptr);
        argv[*i] = nullptr;
        return;
    }
    if (c == 0 || (eq != nullptr && !takesvalue(c))) unknownlong(argv[*i]);
    if (c == HELP) tell(usage);
    if (c == VERSION) tell(version);
    argv[*i] = nullptr;
    if (!takesvalue(c)) {
        optletter(ps->o, c);
        return;
    }
    char *value = eq ? eq + 1 : nextvalue(argc, argv, i);
    if (c == PARALLEL) {
        if (value != nullptr) threadcount(ps->o, value);
    } else if (c != 't')
        optvalue(ps, c, value);
    else if (value != nullptr)
        setsep(ps->o, value);
}

} // namespace

void parseopts(Opts *o, int argc, char **argv) {
    Parse ps{o, false};
    for (int i = 1; i < argc; i++) {
        char *a = argv[i];
        if (a == nullptr) continue;
        if (a[0] == '-' && a[1] == 0) break;
        if (a[0] == '-' && a[1] == '-' && a[2] != 0) {
            longoption(&ps, argc, argv, &i);
            continue;
        }
        if (a[0] == '-' && (isdigit(a[1]) || a[1] == '.')) {
            argv[i] = nullptr;
            if (!ps.startopen) addfield(o);
            Field *f = &o->fields[o->nkeys];
            parsepos(o, a + 1, &f->endfield, &f->endchar, 0, 0);
            ps.startopen = false;
            continue;
        }
        if (a[0] == '+') {
            if (!isdigit(a[1]) && a[1] != '.') {
                Char16 c;
                utfdecode(&c, a + 1);
                fprint(2, "sort: unknown option: +%C\n", c);
                finish("option");
            }
            argv[i] = nullptr;
            addfield(o);
            Field *f = &o->fields[o->nkeys];
            parsepos(o, a + 1, &f->startfield, &f->startchar, 0, 0);
            blankstart(f);
            ps.startopen = true;
            continue;
        }
        if (a[0] != '-') continue; // an input name
        argv[i] = nullptr;
        bool last = false; // two minus signs: the rest are input names
        char *p = a + 1;
        while (*p) {
            Char16 c;
            p += utfdecode(&c, p);
            if (c == '-') {
                last = true;
            } else if (c == 'o' || c == 'T' || c == 'k') {
                // The rest of the argument is the value, or else the next one.
                char *value = *p ? p : nextvalue(argc, argv, &i);
                p += strlen(p);
                optvalue(&ps, c, value);
            } else if (c == 't') {
                // One character; letters after it go on being options.
                if (*p)
                    p += setsep(o, p);
                else if (const char *v = nextvalue(argc, argv, &i))
                    setsep(o, v);
            } else
                optletter(o, c);
        }
        if (last) break;
    }
    o->ninputs = 0;
    for (int j = 1; j < argc; j++)
        if (argv[j] != nullptr) o->ninputs++;

    for (int k = 0; k <= o->nkeys; k++) {
        Field *f = &o->fields[k];
        if (f->flags == 0) {
            f->flags = o->fields[0].flags;
            if (f->flags & Fblank) f->flags |= Fblankstart;
        }
        f->nlblank = o->eol == 0;
        chooseencoder(f);
        if (f->encoder == enc_mapped)
            buildmap(f);
        else if (f->encoder == enc_month)
            buildmonthmap(f);
        else
            continue;
        if (o->verbose) showmap(f);
    }
    if (o->checkmode && o->ninputs > 1) {
        fprint(2, "sort: -c can have at most one input file\n");
        finish("option");
    }
    // Whole lines compared plainly are equal only when they are the same
    // bytes, so their order is stable already, and which of them -u keeps
    // makes no difference; the check compares lines in their input order.
    Encoder g = o->fields[0].encoder;
    bool wholeraw = o->nkeys == 0 && (g == enc_raw || g == enc_rawrev);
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
    for (int k = 0; k <= o->nkeys; k++) {
        const Field *f = &o->fields[k];
        const char *prefix = " -";
        if (k > 0) {
            prefix = "";
            if (f->startfield < 0)
                add(" +*");
            else
                add(" +%d", f->startfield);
            if (f->startchar < 0)
                add(".*");
            else
                add(".%d", f->startchar);
            if (f->flags & Fblankstart) add("b");
            if (f->endfield < 0)
                add(" -*");
            else
                add(" -%d", f->endfield);
            if (f->endchar < 0)
                add(".*");
            else
                add(".%d", f->endchar);
        }
        for (const Modifier &m : modifiers)
            if (f->flags & m.bit) add("%s%c", prefix, m.letter);
    }
    fprint(2, "%s%s%s%s%s%s%s\n", buf, o->checkmode ? " -c" : "", o->uniqmode ? " -u" : "",
           o->stablemode ? " -s" : "", o->eol == 0 ? " -z" : "", o->outname ? " -o " : "",
           o->outname ? o->outname : "");
}

} // namespace collate
