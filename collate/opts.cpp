// The command line: program-wide options, the table of key fields in both
// position forms, the check of every field's modifiers and the choice of its
// encoder, and the -v listing.
#include "collate/collate.h"

#include "vyr/vyr.h"

#include <climits>
#include <cstring>

namespace collate {

using vyr::fprint;

const char *outname;
const char *tmpdir;
Char16 sepchar;
int checkmode, uniqmode, verbose;
int diagnose;
int stablemode;
char eol = '\n';
int seqkeys;
int ninputs;
int nkeys;
Field fields[NFIELDS];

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

void initfield(Field *f) {
    f->startfield = -1;
    f->startchar = -1;
    f->endfield = -1;
    f->endchar = -1;
    f->flags = 0;
    f->encoder = nullptr;
    f->keepsascii = false;
}

// Replaces the b of a start position by its start bit.
void blankstart(Field *f) {
    if (f->flags & Fblank) f->flags = (f->flags & ~Fblank) | Fblankstart;
}

// -k pos1[,pos2]; the specification is cut at its first comma, in place.
void keyspec(char *spec) {
    addfield();
    Field *f = &fields[nkeys];
    char *comma = strchr(spec, ',');
    if (comma != nullptr) *comma = 0;
    if (*spec) parsepos(spec, &f->startfield, &f->startchar, 1, 1);
    blankstart(f);
    if (comma != nullptr && comma[1]) {
        parsepos(comma + 1, &f->endfield, &f->endchar, 1, 0);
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

void resetopts() {
    outname = nullptr;
    tmpdir = nullptr;
    sepchar = 0;
    checkmode = uniqmode = verbose = 0;
    diagnose = stablemode = seqkeys = 0;
    eol = '\n';
    ninputs = 0;
    nkeys = 0;
    for (Field &f : fields) initfield(&f);
}

void addfield() {
    if (nkeys + 1 >= NFIELDS) {
        fprint(2, "sort: too many fields specified\n");
        finish("option");
    }
    nkeys++;
    initfield(&fields[nkeys]);
}

void setflag(int field, int letter) {
    fields[field].flags |= flagof(letter);
}

void parsepos(const char *s, int32_t *fieldpos, int32_t *charpos, int fieldbase, int charbase) {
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
        setflag(nkeys, c);
    }
}

namespace {

bool startopen; // a +pos1 waits for its -pos2

// What --help and --version stand for among the letters.
enum { HELP = 1, VERSION = 2 };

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
    "  -T  --temporary-directory=dir temporary files go in dir, not /tmp\n"
    "  -u  --unique                  only the first of the lines with equal keys\n"
    "  -v                            show the fields, the tables and the keys\n"
    "  -z  --zero-terminated         lines end with a NUL, not a newline\n"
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
    {"help", HELP},
    {"version", VERSION},
};

bool takesvalue(int c) {
    return c == 'o' || c == 'T' || c == 'k' || c == 't';
}

// The next argument as a value, consumed; none at the end.
char *nextvalue(int argc, char **argv, int *i) {
    if (*i + 1 >= argc || argv[*i + 1] == nullptr) return nullptr;
    char *v = argv[++*i];
    argv[*i] = nullptr;
    return v;
}

// The separator from the front of value; returns the bytes it took.
int setsep(const char *value) {
    int n = utfdecode(&sepchar, value);
    if (sepchar == '\n') {
        fprint(2, "aw come on, bix\n");
        finish("bix");
    }
    return n;
}

// An option letter that takes no value.
void optletter(Char16 c) {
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
        if (nkeys > 0) fprint(2, "sort: global field set after -k\n");
        setflag(0, c);
        break;
    case 'c':
    case 'C':
        checkmode = 1;
        diagnose = 0;
        break;
    case 's': stablemode = 1; break;
    case 'z': eol = 0; break;
    case 'u': uniqmode = 1; break;
    case 'v': verbose = 1; break;
    case 'm': break;
    default: fprint(2, "sort: unknown option: -%C\n", c); finish("option");
    }
}

// o, T or k with its value; none changes nothing.
void optvalue(int c, char *value) {
    if (value == nullptr) return;
    if (c == 'o')
        outname = value;
    else if (c == 'T')
        tmpdir = value;
    else {
        startopen = false;
        keyspec(value);
    }
}

[[noreturn]] void unknownlong(const char *arg) {
    fprint(2, "sort: unknown option: %s\n", arg);
    finish("option");
}

// --check alone or with how it reports: "diagnose-first" tells the first
// line out of order, "quiet" and "silent" tell nothing, as -c. The last of
// the check options decides.
void checkoption(const char *arg, const char *value) {
    checkmode = 1;
    if (value == nullptr || strcmp(value, "diagnose-first") == 0)
        diagnose = 1;
    else if (strcmp(value, "quiet") == 0 || strcmp(value, "silent") == 0)
        diagnose = 0;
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
void longoption(int argc, char **argv, int *i) {
    char *a = argv[*i] + 2;
    char *eq = strchr(a, '=');
    size_t len = eq ? (size_t)(eq - a) : strlen(a);
    int c = 0;
    for (const Longopt &o : longopts)
        if (strlen(o.name) == len && memcmp(o.name, a, len) == 0) c = o.letter;
    if (c == 'c') {
        checkoption(argv[*i], eq ? eq + 1 : nullptr);
        argv[*i] = nullptr;
        return;
    }
    if (c == 0 || (eq != nullptr && !takesvalue(c))) unknownlong(argv[*i]);
    if (c == HELP) tell(usage);
    if (c == VERSION) tell(version);
    argv[*i] = nullptr;
    if (!takesvalue(c)) {
        optletter(c);
        return;
    }
    char *value = eq ? eq + 1 : nextvalue(argc, argv, i);
    if (c != 't')
        optvalue(c, value);
    else if (value != nullptr)
        setsep(value);
}

} // namespace

void parseopts(int argc, char **argv) {
    startopen = false;
    for (int i = 1; i < argc; i++) {
        char *a = argv[i];
        if (a == nullptr) continue;
        if (a[0] == '-' && a[1] == 0) break;
        if (a[0] == '-' && a[1] == '-' && a[2] != 0) {
            longoption(argc, argv, &i);
            continue;
        }
        if (a[0] == '-' && (isdigit(a[1]) || a[1] == '.')) {
            argv[i] = nullptr;
            if (!startopen) addfield();
            Field *f = &fields[nkeys];
            parsepos(a + 1, &f->endfield, &f->endchar, 0, 0);
            startopen = false;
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
            addfield();
            Field *f = &fields[nkeys];
            parsepos(a + 1, &f->startfield, &f->startchar, 0, 0);
            blankstart(f);
            startopen = true;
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
                optvalue(c, value);
            } else if (c == 't') {
                // One character; letters after it go on being options.
                if (*p)
                    p += setsep(p);
                else if (const char *v = nextvalue(argc, argv, &i))
                    setsep(v);
            } else
                optletter(c);
        }
        if (last) break;
    }
    ninputs = 0;
    for (int j = 1; j < argc; j++)
        if (argv[j] != nullptr) ninputs++;

    for (int k = 0; k <= nkeys; k++) {
        Field *f = &fields[k];
        if (f->flags == 0) {
            f->flags = fields[0].flags;
            if (f->flags & Fblank) f->flags |= Fblankstart;
        }
        chooseencoder(f);
        if (f->encoder == enc_mapped)
            buildmap(f);
        else if (f->encoder == enc_month)
            buildmonthmap(f);
    }
    if (checkmode && ninputs > 1) {
        fprint(2, "sort: -c can have at most one input file\n");
        finish("option");
    }
    // Whole lines compared plainly are equal only when they are the same
    // bytes, so their order is stable already; the check compares lines in
    // their input order.
    bool wholeraw = nkeys == 0 && (fields[0].encoder == enc_raw || fields[0].encoder == enc_rawrev);
    seqkeys = stablemode && !checkmode && !wholeraw;
}

void showfields() {
    // Each field takes at most about sixty bytes, so the fields fit; the
    // output name, of any length, is printed on its own.
    char buf[64 * NFIELDS];
    int n = vyr::snprint(buf, sizeof buf, "sort");
    auto add = [&](const char *fmt, auto... args) {
        n += vyr::snprint(buf + n, sizeof buf - n, fmt, args...);
    };
    for (int k = 0; k <= nkeys; k++) {
        const Field *f = &fields[k];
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
    fprint(2, "%s%s%s%s%s%s%s\n", buf, checkmode ? " -c" : "", uniqmode ? " -u" : "",
           stablemode ? " -s" : "", eol == 0 ? " -z" : "", outname ? " -o " : "",
           outname ? outname : "");
}

} // namespace collate
