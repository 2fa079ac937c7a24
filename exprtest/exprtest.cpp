// The expression evaluator of test and its main.
//
// Three words with a two-word operator in the middle are that comparison,
// whatever the outer words look like, and so are four when the first is "!"
// (negated); "(" W ")" is W alone. Everything else follows the grammar,
// loosest first: or-chains of "-o", and-chains of "-a", runs of "!",
// primaries; "(" ... ")" nests a whole expression as one operand. Nesting is
// kept on an explicit stack rather than by recursion, so that no expression
// a command line can hold runs the program out of stack.
#include "exprtest/exprtest.h"

#include "vyr/vyr.h"

#include <climits>
#include <cstring>
#include <vector>

namespace exprtest {

namespace {

// Exit statuses.
const char *const Sfalse = "false";
const char *const Susage = "usage";
const char *const Ssyntax = "bad syntax";

// Syntax error texts.
const char *const Ebracket = "] missing";
const char *const Eargument = "argument expected";
const char *const Eparen = ") expected";
const char *const Eoperator = "unknown operator ";
const char *const Einteger = "integer expected: ";
const char *const Eextra = "extra argument: ";

const char *const Consname = "/dev/cons";
const int Stdout = 1; // the descriptor -t tests when given none

// Modes of vyr::access.
enum { AEXIST = 0, AEXEC = 1, AWRITE = 2, AREAD = 4 };

enum { BAD = -1 }; // a grammar step failed; the parser holds the error

struct Parser {
    char **words;
    int nwords; // words taking part: the closing "]" of the "[" form is not one
    int cursor; // the next word to read
    const char *errtext;
    const char *errdetail;
};

int syntaxerror(Parser *p, const char *text, const char *detail) {
    p->errtext = text;
    p->errdetail = detail;
    return BAD;
}

// The next word, or null at the end; a missing required word is an error.
const char *nextword(Parser *p, bool optional) {
    if (p->cursor < p->nwords) return p->words[p->cursor++];
    if (!optional) syntaxerror(p, Eargument, "");
    return nullptr;
}

void giveback(Parser *p) {
    p->cursor--;
}

bool nextisint(Parser *p, int64_t *value) {
    if (p->cursor < p->nwords && isint(p->words[p->cursor], value)) {
        p->cursor++;
        return true;
    }
    return false;
}

int digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool iswhite(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether fd is the console: the same file as the controlling terminal.
bool console(int64_t fd) {
    vyr::DirRecord d, c;
    return fd >= 0 && fd <= INT_MAX && vyr::dirfstat((int)fd, &d) == 0 &&
           vyr::dirstat(Consname, &c) == 0 && d.devtype == c.devtype && d.devno == c.devno &&
           d.fileid == c.fileid && d.fileversion == c.fileversion;
}

bool filetest(int op, const char *path) {
    vyr::DirRecord d;
    switch (op) {
    case 'f': return vyr::dirstat(path, &d) == 0 && (d.mode & vyr::DMDIR) == 0;
    case 'd': return vyr::dirstat(path, &d) == 0 && (d.mode & vyr::DMDIR) != 0;
    case 's': return vyr::dirstat(path, &d) == 0 && d.length > 0;
    case 'L':
    case 'h': return vyr::dirlstat(path, &d) == 0 && d.type == vyr::DTLINK;
    case 'S': return vyr::dirstat(path, &d) == 0 && d.type == vyr::DTSOCK;
    case 'p': return vyr::dirstat(path, &d) == 0 && d.type == vyr::DTPIPE;
    case 'b': return vyr::dirstat(path, &d) == 0 && d.type == vyr::DTBLOCK;
    case 'c': return vyr::dirstat(path, &d) == 0 && d.type == vyr::DTCHAR;
    case 'u': return vyr::dirstat(path, &d) == 0 && (d.mode & vyr::DMSETUID) != 0;
    case 'g': return vyr::dirstat(path, &d) == 0 && (d.mode & vyr::DMSETGID) != 0;
    case 'k': return vyr::dirstat(path, &d) == 0 && (d.mode & vyr::DMSTICKY) != 0;
    case 'O': return vyr::dirstat(path, &d) == 0 && strcmp(d.owner, vyr::getuser()) == 0;
    case 'G': return vyr::dirstat(path, &d) == 0 && strcmp(d.group, vyr::getgroup()) == 0;
    // written since it was last read: modified later than accessed
    case 'N': return vyr::dirstat(path, &d) == 0 && d.mtimens > d.atimens;
    case 'r': return vyr::access(path, AREAD) >= 0;
    case 'w': return vyr::access(path, AWRITE) >= 0;
    case 'x': return vyr::access(path, AEXEC) >= 0;
    default: return vyr::access(path, AEXIST) >= 0;
    }
}

// Operators between two words that take any words, strings or files.
enum Wordop { NOWORDOP, EQ, NE, LESS, MORE, NEWER, OLDER, SAMEFILE };

Wordop wordop(const char *op) {
    static const struct {
        const char *name;
        Wordop op;
    } ops[] = {{"=", EQ},   {"!=", NE},     {"==", EQ},     {"<", LESS},
               {">", MORE}, {"-nt", NEWER}, {"-ot", OLDER}, {"-ef", SAMEFILE}};
    for (const auto &o : ops)
        if (strcmp(op, o.name) == 0) return o.op;
    return NOWORDOP;
}

// Operators between two integers.
enum Intop { NOINTOP, IEQ, INE, IGT, ILT, IGE, ILE };

Intop intop(const char *op) {
    static const struct {
        const char *name;
        Intop op;
    } ops[] = {{"-eq", IEQ}, {"-ne", INE}, {"-gt", IGT}, {"-lt", ILT}, {"-ge", IGE}, {"-le", ILE}};
    for (const auto &o : ops)
        if (strcmp(op, o.name) == 0) return o.op;
    return NOINTOP;
}

bool intcompare(Intop op, int64_t a, int64_t b) {
    switch (op) {
    case IEQ: return a == b;
    case INE: return a != b;
    case IGT: return a > b;
    case ILT: return a < b;
    case IGE: return a >= b;
    default: return a <= b;
    }
}

// Newer and older go by modification time; a file that cannot be examined
// is older than any that can.
bool filecompare(Wordop op, const char *f1, const char *f2) {
    vyr::DirRecord a, b;
    bool has1 = vyr::dirstat(f1, &a) == 0, has2 = vyr::dirstat(f2, &b) == 0;
    switch (op) {
    case NEWER: return has1 && (!has2 || a.mtimens > b.mtimens);
    case OLDER: return has2 && (!has1 || a.mtimens < b.mtimens);
    default:
        return has1 && has2 && a.devtype == b.devtype && a.devno == b.devno &&
               a.fileid == b.fileid && a.fileversion == b.fileversion;
    }
}

int wordcompare(Wordop op, const char *w, const char *v, bool live) {
    switch (op) {
    case EQ: return strcmp(w, v) == 0;
    case NE: return strcmp(w, v) != 0;
    case LESS: return strcmp(w, v) < 0;
    case MORE: return strcmp(w, v) > 0;
    default: return live && filecompare(op, w, v);
    }
}

// A first word that is no unary operator: a string on its own, or the left
// side of a comparison.
int compare(Parser *p, const char *w, bool live) {
    const char *op = nextword(p, true);
    if (op == nullptr) return w[0] != 0;
    if (Wordop o = wordop(op)) {
        const char *v = nextword(p, false);
        if (v == nullptr) return BAD;
        return wordcompare(o, w, v, live);
    }
    Intop o = intop(op);
    int64_t a, b;
    if (!isint(w, &a)) {
        if (o) return syntaxerror(p, Einteger, w);
        // not a comparison after all: the operator word belongs to what follows
        giveback(p);
        return w[0] != 0;
    }
    if (o && nextisint(p, &b)) return intcompare(o, a, b);
    return syntaxerror(p, Eoperator, op);
}

enum { NORULE = -2 }; // the words are not of a shape that a count rule reads

// The three words from words[i]: a comparison of the outer two when the
// middle one is a two-word operator, else "(" W ")" as W alone, else NORULE.
int threewords(Parser *p, int i) {
    const char *w = p->words[i], *op = p->words[i + 1], *v = p->words[i + 2];
    if (Wordop o = wordop(op)) return wordcompare(o, w, v, true);
    if (strcmp(op, "-a") == 0) return w[0] != 0 && v[0] != 0;
    if (strcmp(op, "-o") == 0) return w[0] != 0 || v[0] != 0;
    if (Intop o = intop(op)) {
        int64_t a, b;
        if (!isint(w, &a)) return syntaxerror(p, Einteger, w);
        if (!isint(v, &b)) return syntaxerror(p, Eoperator, op);
        return intcompare(o, a, b);
    }
    if (strcmp(w, "(") == 0 && strcmp(v, ")") == 0) return op[0] != 0;
    return NORULE;
}

// Whether a file test beyond the first set (-f -d -r -w -x -e -s) is rather a
// plain string, as any such word was before the test existed: at the end,
// before "-a", "-o" or ")", and before a comparison of two words.
bool endsoperand(Parser *p) {
    if (p->cursor >= p->nwords) return true;
    const char *next = p->words[p->cursor];
    return strcmp(next, "-a") == 0 || strcmp(next, "-o") == 0 || strcmp(next, ")") == 0 ||
           wordop(next) != NOWORDOP || intop(next);
}

// One operand that is not a parenthesised group. When it is not live its
// value cannot matter: it is read but nothing is examined.
int primary(Parser *p, bool live) {
    const char *w = nextword(p, false);
    if (w == nullptr) return BAD;
    if (w[0] != '-' || w[1] == 0 || w[2] != 0) return compare(p, w, live);
    switch (w[1]) {
    case 'L':
    case 'h':
    case 'S':
    case 'p':
    case 'b':
    case 'c':
    case 'u':
    case 'g':
    case 'k':
    case 'O':
    case 'G':
    case 'N':
        if (endsoperand(p)) break;
        [[fallthrough]];
    case 'f':
    case 'd':
    case 'r':
    case 'w':
    case 'x':
    case 'e':
    case 's': {
        const char *path = nextword(p, false);
        if (path == nullptr) return BAD;
        return live && filetest(w[1], path);
    }
    case 't': {
        int64_t fd = Stdout;
        nextisint(p, &fd);
        return live && console(fd);
    }
    case 'n':
    case 'z': {
        const char *s = nextword(p, false);
        if (s == nullptr) return BAD;
        return (s[0] != 0) == (w[1] == 'n');
    }
    }
    return compare(p, w, live);
}

// A run of "!": 1 when it negates (odd), 0 when not, or BAD. Leaves the
// cursor on the operand that follows.
int notexpr(Parser *p) {
    int neg = 0;
    for (;;) {
        const char *w = nextword(p, false);
        if (w == nullptr) return BAD;
        if (strcmp(w, "!") != 0) {
            giveback(p);
            return neg;
        }
        neg ^= 1;
    }
}

// One expression level: the whole expression, or a group in parentheses.
struct Group {
    bool neg;     // the group is negated by the "!"s before its "("
    bool live;    // the group's value can still matter
    bool ortrue;  // a finished "-a" chain of this group was true
    bool andtrue; // every operand so far of the current "-a" chain is true
};

// An operand after a decided "-o" or "-a" is read but not evaluated. At the
// top nothing encloses the expression: a true "-o" side ends it at once, the
// rest unread, and once an "-a" chain is false the rest is read only to find
// an "-o" that could still make it true; if the rest does not parse, no such
// "-o" comes and the expression is false.
int failed(Parser *p, const Group &top) {
    if (top.andtrue) return BAD;
    p->errtext = nullptr;
    return 0;
}

int orexpr(Parser *p) {
    Group top{false, true, false, true};
    std::vector<Group> open; // groups entered and not yet closed, innermost last
    for (;;) {
        Group *g = open.empty() ? &top : &open.back();
        int neg = notexpr(p);
        if (neg == BAD) return failed(p, top);
        bool live = g->live && !g->ortrue && g->andtrue;
        if (strcmp(p->words[p->cursor], "(") == 0) {
            p->cursor++;
            open.push_back({neg != 0, live, false, true});
            continue;
        }
        int v = primary(p, live);
        if (v == BAD) return failed(p, top);
        v ^= neg;
        // The operand is complete: fold it into its chain, then read what
        // follows it, closing every group that ends here.
        for (;;) {
            g = open.empty() ? &top : &open.back();
            bool decided = !g->andtrue; // the operand was read, not evaluated
            g->andtrue = g->andtrue && v;
            const char *op = nextword(p, true);
            if (op != nullptr && strcmp(op, "-a") == 0) break;
            if (op != nullptr && strcmp(op, "-o") == 0) {
                g->ortrue = g->ortrue || g->andtrue;
                g->andtrue = true;
                if (g == &top && top.ortrue) return 1;
                break;
            }
            if (op != nullptr) giveback(p);
            v = g->ortrue || g->andtrue;
            if (g == &top) {
                // A word left over is an error, but after a false "-a" side
                // the rest is read only for an "-o" that none could be.
                if (op == nullptr || decided) return v;
                return syntaxerror(p, Eextra, op);
            }
            const char *close = nextword(p, false);
            if (close == nullptr) return failed(p, top);
            if (strcmp(close, ")") != 0) {
                syntaxerror(p, Eparen, "");
                return failed(p, top);
            }
            v ^= g->neg;
            open.pop_back();
        }
    }
}

} // namespace

bool isint(const char *word, int64_t *value) {
    const char *s = word;
    while (iswhite((unsigned char)*s)) s++;
    bool minus = *s == '-';
    if (*s == '+' || *s == '-') s++;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    const char *digits = s;
    // At 2^63 the value only clamps, so it stays there.
    const uint64_t limit = uint64_t(1) << 63;
    uint64_t v = 0;
    for (int d; (d = digit((unsigned char)*s)) < base; s++)
        v = v > (limit - d) / base ? limit : v * base + d;
    if (s == digits) s = word; // no digit: nothing was read
    if (*s != 0) return false;
    if (minus)
        *value = v >= limit ? INT64_MIN : -(int64_t)v;
    else
        *value = v >= limit ? INT64_MAX : (int64_t)v;
    return true;
}

namespace {

// Whether the program runs as "[": the last element of its name, by either
// separator, is exactly that.
bool bracketname(const char *name) {
    const char *last = name;
    for (const char *s = name; *s != 0; s++)
        if (*s == '/' || *s == '\\') last = s + 1;
    return strcmp(last, "[") == 0;
}

} // namespace

Verdict evaluate(int argc, char **argv) {
    Parser p{argv, argc, 1, nullptr, ""};
    if (argc > 0 && bracketname(argv[0])) {
        if (argc < 2 || strcmp(argv[argc - 1], "]") != 0) return {Ssyntax, Ebracket, ""};
        p.nwords--;
    }
    if (p.nwords <= 1) return {Susage, nullptr, ""};
    int v = NORULE;
    if (p.nwords == 4) v = threewords(&p, 1);
    if (p.nwords == 5 && strcmp(argv[1], "!") == 0 && (v = threewords(&p, 2)) >= 0) v = !v;
    if (v == NORULE) v = orexpr(&p);
    if (v == BAD) return {Ssyntax, p.errtext, p.errdetail};
    return {v ? nullptr : Sfalse, nullptr, ""};
}

int main(int argc, char **argv) {
    Verdict v = evaluate(argc, argv);
    if (v.text != nullptr) vyr::fprint(2, "test: %s%s\n", v.text, v.detail);
    vyr::exits(v.status);
}

} // namespace exprtest
