// The expression evaluator of test and its main.
//
// Up to four words, their number decides how they are read (bycount): it
// strips a leading "!" or an enclosing "(" ... ")" and marks the words that
// stand as operands whatever they spell; the grammar then evaluates what is
// left. The grammar, loosest first: or-chains of "-o", and-chains of "-a",
// runs of "!", primaries; "(" ... ")" nests a whole expression as one
// operand. Nesting is kept on an explicit stack rather than by recursion, so
// that no expression a command line can hold runs the program out of stack.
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
    int nwords;       // the end of the words the grammar reads
    int cursor;       // the next word to read
    unsigned strings; // bit i: words[i] is an operand, never an operator
    const char *errtext;
    const char *errdetail;
};

// The word at i as an operator: its text, or "" (no operator's name) when a
// count rule made it an operand.
const char *opat(const Parser *p, int i) {
    return i < 32 && (p->strings >> i & 1) ? "" : p->words[i];
}

bool isop(const Parser *p, int i, const char *op) {
    return strcmp(opat(p, i), op) == 0;
}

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
    case 'f': return vyr::dirstat(path, &d) == 0 && d.type == vyr::DTFILE;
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

bool nonempty(const char *w) {
    return w[0] != 0;
}

// The words that end the operand before them: a word before one is a string
// standing alone, whatever it spells, an integer as well.
bool closesoperand(const char *w) {
    return strcmp(w, "-a") == 0 || strcmp(w, "-o") == 0 || strcmp(w, ")") == 0;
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
    const char *word = nextword(p, true);
    if (word == nullptr) return nonempty(w);
    const char *op = opat(p, p->cursor - 1);
    if (Wordop o = wordop(op)) {
        const char *v = nextword(p, false);
        if (v == nullptr) return BAD;
        return wordcompare(o, w, v, live);
    }
    Intop o = intop(op);
    int64_t a, b;
    if (!isint(w, &a) || closesoperand(op)) {
        if (o) return syntaxerror(p, Einteger, w);
        // not a comparison after all: the word belongs to what follows
        giveback(p);
        return nonempty(w);
    }
    if (o && nextisint(p, &b)) return intcompare(o, a, b);
    return syntaxerror(p, Eoperator, word);
}

// What a unary operator takes: a path; a path where one can stand, else
// the operator is a string (the file tests beyond -f -d -r -w -x -e -s, as
// such words were before the tests existed); an optional descriptor; a word.
enum Unary { NOTUNARY, PATH, LATEPATH, DESCRIPTOR, WORD };

Unary unaryop(const char *w) {
    static const struct {
        char letter;
        Unary takes;
    } ops[] = {{'f', PATH},     {'d', PATH},     {'r', PATH},     {'w', PATH},
               {'x', PATH},     {'e', PATH},     {'s', PATH},     {'L', LATEPATH},
               {'h', LATEPATH}, {'S', LATEPATH}, {'p', LATEPATH}, {'b', LATEPATH},
               {'c', LATEPATH}, {'u', LATEPATH}, {'g', LATEPATH}, {'k', LATEPATH},
               {'O', LATEPATH}, {'G', LATEPATH}, {'N', LATEPATH}, {'t', DESCRIPTOR},
               {'n', WORD},     {'z', WORD}};
    if (w[0] != '-' || w[1] == 0 || w[2] != 0) return NOTUNARY;
    for (const auto &o : ops)
        if (w[1] == o.letter) return o.takes;
    return NOTUNARY;
}

// Whether no path can stand next: at the end, before a word that closes an
// operand, and before a comparison of two words.
bool endsoperand(Parser *p) {
    if (p->cursor >= p->nwords) return true;
    const char *next = opat(p, p->cursor);
    return closesoperand(next) || wordop(next) != NOWORDOP || intop(next);
}

// One operand that is not a parenthesised group. When it is not live its
// value cannot matter: it is read but nothing is examined.
int primary(Parser *p, bool live) {
    const char *w = nextword(p, false);
    if (w == nullptr) return BAD;
    switch (unaryop(opat(p, p->cursor - 1))) {
    case LATEPATH:
        if (endsoperand(p)) break;
        [[fallthrough]];
    case PATH: {
        const char *path = nextword(p, false);
        if (path == nullptr) return BAD;
        return live && filetest(w[1], path);
    }
    case DESCRIPTOR: {
        int64_t fd = Stdout;
        nextisint(p, &fd);
        return live && console(fd);
    }
    case WORD: {
        const char *s = nextword(p, false);
        if (s == nullptr) return BAD;
        return nonempty(s) == (w[1] == 'n');
    }
    case NOTUNARY: break;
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
        if (!isop(p, p->cursor - 1, "!")) {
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
        if (isop(p, p->cursor, "(")) {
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
            if (op != nullptr && isop(p, p->cursor - 1, "-a")) break;
            if (op != nullptr && isop(p, p->cursor - 1, "-o")) {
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
            if (!isop(p, p->cursor - 1, ")")) {
                syntaxerror(p, Eparen, "");
                return failed(p, top);
            }
            v ^= g->neg;
            open.pop_back();
        }
    }
}

// The grammar over the words from first up to end.
int grammar(Parser *p, int first, int end) {
    p->cursor = first;
    p->nwords = end;
    return orexpr(p);
}

int negate(int v) {
    return v == BAD ? v : !v;
}

// Operators that stand between two operands when three words are given.
bool binaryop(const char *w) {
    return wordop(w) != NOWORDOP || intop(w) || strcmp(w, "-a") == 0 || strcmp(w, "-o") == 0;
}

// Up to four words from first, the number of words decides, so that a word
// that only looks like an operator is still an operand: three words with a
// binary operator in the middle compare the outer two; "!" before n - 1
// words negates their test; "(" and ")" around n - 2 words are their test;
// a unary operator before one word tests that word; a word alone is a string
// (but "-t" alone tests standard output). The rest is the grammar's alone.
int bycount(Parser *p, int first, int end) {
    char **w = p->words + first;
    int n = end - first;
    if (n == 3 && binaryop(w[1])) {
        p->strings |= 1u << first | 1u << (first + 2);
        return grammar(p, first, end);
    }
    if (n >= 2 && n <= 4 && strcmp(w[0], "!") == 0) return negate(bycount(p, first + 1, end));
    if (n >= 3 && n <= 4 && strcmp(w[0], "(") == 0 && strcmp(w[n - 1], ")") == 0)
        return bycount(p, first + 1, end - 1);
    if (n == 2 && unaryop(w[0])) p->strings |= 1u << (first + 1);
    if (n == 1 && strcmp(w[0], "-t") != 0) p->strings |= 1u << first;
    return grammar(p, first, end);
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
    Parser p{argv, argc, 1, 0, nullptr, ""};
    if (argc > 0 && bracketname(argv[0])) {
        if (argc < 2 || strcmp(argv[argc - 1], "]") != 0) return {Ssyntax, Ebracket, ""};
        p.nwords--;
    }
    if (p.nwords <= 1) return {Susage, nullptr, ""};
    int v = bycount(&p, 1, p.nwords);
    if (v == BAD) return {Ssyntax, p.errtext, p.errdetail};
    return {v ? nullptr : Sfalse, nullptr, ""};
}

int main(int argc, char **argv) {
    Verdict v = evaluate(argc, argv);
    if (v.text != nullptr) vyr::fprint(2, "test: %s%s\n", v.text, v.detail);
    vyr::exits(v.status);
}

} // namespace exprtest
