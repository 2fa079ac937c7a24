// Keys: the bytes built for lines under the options, and the orders they give.
#include "collate/collate.h"
#include "testopts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

namespace {

using namespace std::string_literals;
using collate::Line;
using collatetest::keyhex;
using collatetest::makeline;
using collatetest::setopts;
using collatetest::textof;

// What follows the parts of a key: nothing, or the line's own bytes (0 and
// 1 escaped as 01 01 and 01 02) and a terminator, as they are or
// complemented, which order lines of equal parts.
enum Tail { None, Bytes, Complement };

struct KeyCase {
    std::vector<std::string> args;
    std::string line;
    std::string key; // bytes in hexadecimal
    Tail tail = None;
};

std::string tailhex(const std::string &line, Tail t) {
    if (t == None) return "";
    uint8_t x = t == Complement ? 0xFF : 0x00;
    std::string raw;
    for (char c : line) {
        if ((uint8_t)c <= 1) raw += '\1', c++;
        raw += c;
    }
    raw += '\0';
    std::string s;
    char b[4];
    for (char c : raw) snprintf(b, sizeof b, " %02x", (uint8_t)(c ^ x)), s += b;
    return s;
}

TEST(Keys, BytesForOptionsAndLines) {
    const KeyCase cases[] = {
        {{}, "b", "62 00"},
        {{"-r"}, "ab", "9e 9d ff"},
        // numbers: header, magnitude, digits without trailing zeros, terminator
        {{"-n"}, "0.5", "30 40 40 35 00", Bytes},
        {{"-n"}, "0.05", "30 40 3f 35 00", Bytes},
        {{"-n"}, "1.50", "30 40 41 31 35 00", Bytes},
        {{"-n"}, "007", "30 40 41 37 00", Bytes},
        {{"-n"}, "100", "30 40 43 31 00", Bytes},
        {{"-n"}, " \t+12x", "30 40 42 31 32 00", Bytes},
        {{"-n"}, "-5", "10 bf be ca ff", Bytes},
        {{"-n"}, "1e3", "30 40 41 31 00", Bytes},
        {{"-g"}, "1e3", "30 40 44 31 00", Bytes},
        {{"-g"}, "25e-1", "30 40 41 32 35 00", Bytes},
        {{"-n"}, "-0", "20 00", Bytes},
        {{"-n"}, "abc", "20 00", Bytes},
        {{"-n"}, "", "20 00", Bytes},
        {{"-n"}, "--5", "20 00", Bytes},
        {{"-nr"}, "5", "10 bf be ca ff", Complement},
        {{"-nr"}, "-5", "30 40 41 35 00", Complement},
        // months, each in both cases, and words next to them that name none
        {{"-M"}, "jan", "0a 00", Bytes},
        {{"-M"}, "JAN", "0a 00", Bytes},
        {{"-M"}, "feb", "0b 00", Bytes},
        {{"-M"}, "FEB", "0b 00", Bytes},
        {{"-M"}, "mar", "0c 00", Bytes},
        {{"-M"}, "MAR", "0c 00", Bytes},
        {{"-M"}, "apr", "0d 00", Bytes},
        {{"-M"}, "APR", "0d 00", Bytes},
        {{"-M"}, "may", "0e 00", Bytes},
        {{"-M"}, "MAY", "0e 00", Bytes},
        {{"-M"}, "jun", "0f 00", Bytes},
        {{"-M"}, "JUN", "0f 00", Bytes},
        {{"-M"}, "jul", "10 00", Bytes},
        {{"-M"}, "JUL", "10 00", Bytes},
        {{"-M"}, "aug", "11 00", Bytes},
        {{"-M"}, "AUG", "11 00", Bytes},
        {{"-M"}, "sep", "12 00", Bytes},
        {{"-M"}, "SEP", "12 00", Bytes},
        {{"-M"}, "oct", "13 00", Bytes},
        {{"-M"}, "OCT", "13 00", Bytes},
        {{"-M"}, "nov", "14 00", Bytes},
        {{"-M"}, "NOV", "14 00", Bytes},
        {{"-M"}, "dec", "15 00", Bytes},
        {{"-M"}, "DEC", "15 00", Bytes},
        {{"-M"}, " Feb", "0b 00", Bytes},
        {{"-M"}, "j a\tn", "0a 00", Bytes},
        {{"-M"}, "DECEMBER", "15 00", Bytes},
        {{"-M"}, "jam", "09 00", Bytes},
        {{"-M"}, "ian", "09 00", Bytes},
        {{"-M"}, "jbn", "09 00", Bytes},
        {{"-M"}, "juy", "09 00", Bytes},
        {{"-M"}, "ded", "09 00", Bytes},
        {{"-M"}, "@an", "09 00", Bytes},
        {{"-M"}, "ja[", "09 00", Bytes},
        {{"-M"}, "xyz", "09 00", Bytes},
        {{"-M"}, "ja", "00", Bytes},
        {{"-Mr"}, "jan", "f5 ff", Complement},
        {{"-Mr"}, "dec", "ea ff", Complement},
        // mapped: folding, dictionary order, printable only, white space
        {{"-f"}, "\xc3\xa9", "45 00", Bytes},
        {{"-f"}, "e", "45 00", Bytes},
        {{"-f"}, "\xc3\xbf\xe2\x82\xac", "59 e2 82 ac 00", Bytes},
        {{"-fr"}, "a", "be ff", Complement},
        {{"-fr"}, "\xc3\xb1", "b1 ff", Complement},
        {{"-d"}, "a-b,\xc3\xa9", "61 62 c3 a9 00", Bytes},
        {{"-i"}, "a\tb\x7f c\xc3\xa9\x80\xe2\x82\xac", "61 62 20 63 00", Bytes},
        {{"-w"}, "a b\tc", "61 62 63 00", Bytes},
        {{"-dr"}, "\xc3\xa9", "3c 56 ff", Complement},
        // the edges of the letters, digits and printable characters
        {{"-f"}, "@AZ[`az{", "40 41 5a 5b 60 41 5a 7b 00", Bytes},
        {{"-d"}, " \t/09:@AZ[`az{", "20 09 30 39 41 5a 61 7a 00", Bytes},
        {{"-i"}, "\x1f \x7e\x7f", "20 7e 00", Bytes},
        // every accented letter folds to its base letter, and the Latin-1
        // letters and signs beside them that have none stay
        {{"-f"},
         "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed"
         "\u00ee\u00ef"
         "\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd\u00ff",
         "41 41 41 41 41 41 41 43 45 45 45 45 49 49 49 49 44 4e 4f 4f 4f 4f 4f 4f 55 55 55 55 59 "
         "59 00",
         Bytes},
        {{"-f"},
         "\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd"
         "\u00ce\u00cf"
         "\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d8\u00d9\u00da\u00db\u00dc",
         "41 41 41 41 41 41 41 43 45 45 45 45 49 49 49 49 44 4e 4f 4f 4f 4f 4f 4f 55 55 55 55 00",
         Bytes},
        {{"-f"},
         "\u00bf\u00d7\u00dd\u00de\u00df\u00f7\u00fe",
         "c2 bf c3 97 c3 9d c3 9e c3 9f c3 b7 c3 be 00",
         Bytes},
        {{"-d"},
         "\u00bf\u00c0\u00d6\u00d7\u00d8\u00dc\u00dd\u00de\u00df\u00e0\u00f6\u00f7\u00f8\u00fd"
         "\u00fe"
         "\u00ff",
         "c3 80 c3 96 c3 98 c3 9c c3 a0 c3 b6 c3 b8 c3 bd c3 bf 00",
         Bytes},
        // the bytes 0 and 1 in a line are escaped, so that no text byte ends
        // a key: plain, reversed, mapped with both kept, and dropped under -i
        {{}, "a\0b\1"s, "61 01 01 62 01 02 00"},
        {{"-r"}, "a\0b\1"s, "9e fe fe 9d fe fd ff"},
        {{"-f"}, "a\0b\1"s, "41 01 01 42 01 02 00", Bytes},
        {{"-fr"}, "a\0\1"s, "be fe fe fe fd ff", Complement},
        {{"-i"}, "a\0b\1"s, "61 62 00", Bytes},
        {{"-k2"}, "x \0"s, "20 01 01 00 78 20 01 01 00"},
        // fields: blanks belong to the field after them unless b is given
        {{"-k2,2"}, "a  b c", "20 20 62 00 61 20 20 62 20 63 00"},
        {{"-k2b,2"}, "a  b c", "62 00 61 20 20 62 20 63 00"},
        {{"-k1.2,1.3"}, "abcd", "62 63 00 61 62 63 64 00"},
        {{"-k2.2,2.3"}, "x  hello", "20 68 00 78 20 20 68 65 6c 6c 6f 00"},
        {{"-k2.2b,2.3b"}, "x  hello", "65 6c 00 78 20 20 68 65 6c 6c 6f 00"},
        {{"-k5"}, "a b c", "00 61 20 62 20 63 00"},
        {{"-r", "-k5"}, "a b c", "ff 9e df 9d df 9c ff"},
        {{"-n", "-k2,2"}, "x 10", "30 40 42 31 00 20 00", Bytes},
        {{"+1", "-2"}, "a b c", "20 62 00 61 20 62 20 63 00"},
        // separators: an empty first field; one above 0x7F
        {{"-t:", "-k2,2"}, ":b:c", "62 00 3a 62 3a 63 00"},
        {{"-t:", "-k1,1"}, ":b:c", "00 3a 62 3a 63 00"},
        {{"-t\xc2\xb7", "-k2,2"},
         "a\xc2\xb7"
         "b\xc2\xb7"
         "c",
         "62 00 61 c2 b7 62 c2 b7 63 00"},
        {{"-t\xc2\xb7", "-k2.2,3.1"},
         "a\xc2\xb7\xc3\xa9x\xc2\xb7"
         "c",
         "78 c2 b7 00 61 c2 b7 c3 a9 78 c2 b7 63 00"},
        // a separator of four bytes, and bytes that are no character, found
        // byte for byte; an end position stops before it
        {{"-t\xf0\x9f\x98\x80", "-k2,2"},
         "a\xf0\x9f\x98\x80"
         "b\xf0\x9f\x98\x80"
         "c",
         "62 00 61 f0 9f 98 80 62 f0 9f 98 80 63 00"},
        {{"-t\xf0\x9f\x98\x80", "-k2.2", "-k1,1"},
         "a\xf0\x9f\x98\x80"
         "bc",
         "63 00 61 00 61 f0 9f 98 80 62 63 00"},
        {{"-t\xff", "-k2,2"},
         "a\xff\xc3\xbf\xff"
         "c",
         "c3 bf 00 61 ff c3 bf ff 63 00"},
        {{"-t\xe9", "-k2"}, "\xc3\xa9\xe9\xe9x", "e9 78 00 c3 a9 e9 e9 78 00"},
        // unique: the key fields alone, and the line's place in the input
        // (0 here), so that the first read of equal keys is kept
        {{"-u", "-k1,1"}, "a x", "61 00 80 80 80 80 80 80 80 80"},
        {{"-u"}, "a x", "61 20 78 00"},
        // human numbers: the unit byte (0x40 without a unit or for zero,
        // above for positive numbers with one, below for negative), the
        // number as -n has it, and for whole lines their bytes after it
        {{"-h"}, "1K", "41 30 40 41 31 00 31 4b 00"},
        {{"-h"}, "-2M", "3e 10 bf be cd ff 2d 32 4d 00"},
        {{"-h"}, "0K", "40 20 00 30 4b 00"},
        {{"-h"}, "3.5k", "41 30 40 41 33 35 00 33 2e 35 6b 00"},
        {{"-h"}, "7 K", "40 30 40 41 37 00 37 20 4b 00"},
        {{"-hr"}, "1K", "be 10 bf be ce ff ce b4 ff"},
        {{"-u", "-h"}, "1K", "41 30 40 41 31 00 80 80 80 80 80 80 80 80"},
        {{"-k1,1h"}, "1Y", "48 30 40 41 31 00 31 59 00"},
        // version order: the class, the runs of the text without its suffix
        // (letters from 04, other bytes from 38, each run's end 03, a run of
        // digits as its length + 1 and its digits without leading zeros),
        // the runs of the whole text when it has a suffix, and the bytes
        {{"-V"}, "a1.2", "05 1e 03 02 31 66 03 02 32 03 00 61 31 2e 32 00"},
        {{"-V"}, "a~", "05 1e 02 03 01 03 00 61 7e 00"},
        {{"-V"}, "x1.gz", "05 35 03 02 31 03 35 03 02 31 66 24 37 03 01 03 00 78 31 2e 67 7a 00"},
        {{"-V"}, ".a", "04 03 01 03 66 1e 03 01 03 00 2e 61 00"},
        {{"-V"}, "", "01 00 00"},
        {{"-V"}, ".", "02 00 2e 00"},
        {{"-V"}, "..", "03 00 2e 2e 00"},
        {{"-u", "-V"}, "007", "05 03 02 37 03 00 80 80 80 80 80 80 80 80"},
        {{"-Vr"}, "a1", "fa e1 fc fd ce fc ff 9e ce ff"},
        // stable: whole lines compared plainly need no sequence number;
        // key fields leave the whole line out and end with it (0 here)
        {{"-s"}, "b a", "62 20 61 00"},
        {{"-s", "-k2,2"}, "b a", "20 61 00 80 80 80 80 80 80 80 80"},
        {{"-s", "-f"}, "b", "42 00 80 80 80 80 80 80 80 80"},
        // NUL-ended lines: the newline is a byte of the line, and a blank
        {{"-z"}, "a\nb", "61 0a 62 00"},
        {{"-z", "-k2,2"}, "a\nb", "0a 62 00 61 0a 62 00"},
        {{"-z", "-n"}, "\n5", "30 40 41 35 00", Bytes},
        {{"-z", "-w"}, "a\nb c", "61 62 63 00", Bytes},
    };
    for (const KeyCase &c : cases) {
        setopts(c.args);
        Line *l = makeline(c.line);
        std::string what = testing::PrintToString(c.args) + " " + testing::PrintToString(c.line);
        EXPECT_EQ(keyhex(l->key), c.key + tailhex(c.line, c.tail)) << what;
        collate::freeline(l);
    }
}

// Sorts the lines by their keys as collate does.
std::vector<std::string> sortwith(std::vector<std::string> args, std::vector<std::string> text) {
    setopts(args);
    std::vector<Line *> v;
    for (const std::string &s : text) v.push_back(makeline(s));
    collate::sortlines((void **)v.data(), v.size());
    std::vector<std::string> out;
    for (Line *l : v) out.push_back(textof(l)), collate::freeline(l);
    return out;
}

bool samekey(std::vector<std::string> args, const std::string &a, const std::string &b) {
    setopts(args);
    Line *x = makeline(a), *y = makeline(b);
    bool same = collate::keycmp(x->key, y->key) == 0;
    collate::freeline(x);
    collate::freeline(y);
    return same;
}

using Lines = std::vector<std::string>;

TEST(Keys, Orders) {
    EXPECT_EQ(sortwith({}, {"b", "a", "ab"}), (Lines{"a", "ab", "b"}));
    EXPECT_EQ(sortwith({"-r"}, {"b", "a", "ab"}), (Lines{"b", "ab", "a"}));
    EXPECT_EQ(sortwith({"-M"}, {"jan", " Feb", "DECEMBER", "xyz", "ja"}),
              (Lines{"ja", "xyz", "jan", " Feb", "DECEMBER"}));
    // A key field past the end of the line is empty: first, or last under -r.
    EXPECT_EQ(sortwith({"-k5"}, {"a b c d e", "a b c", "a b c d f"}),
              (Lines{"a b c", "a b c d e", "a b c d f"}));
    EXPECT_EQ(sortwith({"-r", "-k5"}, {"a b c d e", "a b c", "a b c d f"}),
              (Lines{"a b c d f", "a b c d e", "a b c"}));
    // -r on the whole line reverses numbers too, with zero in the middle.
    EXPECT_EQ(sortwith({"-nr"}, {"-3", "0", "12", "x", "-20", "4"}).front(), "12");
    EXPECT_EQ(sortwith({"-nr"}, {"-3", "0", "12", "-20", "4"}),
              (Lines{"12", "4", "0", "-3", "-20"}));
    // With -n -k2r the key field is reversed but not numeric.
    EXPECT_EQ(sortwith({"-n", "-k2r"}, {"x 9", "x 10", "x 8"}), (Lines{"x 9", "x 8", "x 10"}));
}

TEST(Keys, NumbersWithAndWithoutExponent) {
    Lines in{"-5", "abc", "0", "", "0.5", "10", "9", "1e3"};
    Lines n = sortwith({"-n"}, in);
    ASSERT_EQ(n.size(), in.size());
    EXPECT_EQ(n[0], "-5");
    EXPECT_EQ(Lines(n.begin() + 4, n.end()), (Lines{"0.5", "1e3", "9", "10"}));
    Lines zero(n.begin() + 1, n.begin() + 4);
    std::sort(zero.begin(), zero.end());
    EXPECT_EQ(zero, (Lines{"", "0", "abc"})); // equal keys, in no defined order
    Lines g = sortwith({"-g"}, in);
    EXPECT_EQ(Lines(g.begin() + 4, g.end()), (Lines{"0.5", "9", "10", "1e3"}));
}

// Under -u the modifiers make different lines equal; otherwise their bytes
// tell them apart, so that only the same lines have equal keys.
TEST(Keys, EqualKeys) {
    struct Pair {
        std::vector<std::string> args;
        std::string a, b;
    };
    const Pair equal[] = {
        {{"-n"}, "1.50", "1.5"},    {{"-n"}, "-0", "0"},    {{"-n"}, "007", "7"},
        {{"-f"}, "\xc3\xa9", "E"},  {{"-f"}, "e", "E"},     {{"-k1,1"}, "a x", "a y"},
        {{"-M"}, "jan", "JANUARY"}, {{"-h"}, "4K", "4.0K"}, {{"-V"}, "a01", "a1"},
    };
    for (const Pair &p : equal) {
        std::vector<std::string> unique = p.args;
        unique.insert(unique.begin(), "-u");
        EXPECT_TRUE(samekey(unique, p.a, p.b)) << testing::PrintToString(unique) << " " << p.a;
        EXPECT_FALSE(samekey(p.args, p.a, p.b)) << testing::PrintToString(p.args) << " " << p.a;
    }
    EXPECT_FALSE(samekey({"-u", "-n"}, "1", "10"));
}

// Decimal numbers with at most 15 significant digits convert to distinct
// doubles in the same order, so strtod is an exact reference for them.
TEST(Keys, NumericKeysOrderNumbersByValue) {
    std::mt19937 rng(7);
    Lines nums;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        int sign = rng() % 3;
        if (sign == 1) s += '-';
        if (sign == 2) s += '+';
        for (int z = rng() % 3; z > 0; z--) s += '0';
        int intd = rng() % 8, fracd = rng() % 8;
        for (int j = 0; j < intd; j++) s += '0' + rng() % 10;
        if (fracd > 0 || rng() % 4 == 0) {
            s += '.';
            for (int j = 0; j < fracd; j++) s += '0' + rng() % (j < 2 ? 3 : 10);
            for (int z = rng() % 3; z > 0; z--) s += '0';
        }
        if (s.find_first_of("0123456789") == std::string::npos) s += '0';
        nums.push_back(s);
    }
    setopts({"-u", "-n"}); // the numbers alone, without the lines' bytes
    std::vector<Line *> v;
    for (const std::string &s : nums) v.push_back(makeline(s));
    collate::sortlines((void **)v.data(), v.size());
    for (size_t i = 1; i < v.size(); i++) {
        double a = strtod(textof(v[i - 1]).c_str(), nullptr);
        double b = strtod(textof(v[i]).c_str(), nullptr);
        ASSERT_LE(a, b) << textof(v[i - 1]) << " before " << textof(v[i]);
        EXPECT_EQ(a == b, collate::keycmp(v[i - 1]->key, v[i]->key) == 0)
            << textof(v[i - 1]) << " and " << textof(v[i]);
    }
    for (Line *l : v) collate::freeline(l);
}

// The number automaton as a table, phase by phase and byte by byte: the
// reference the encoder, which walks the runs it accepts, must agree with.
std::string automaton(const std::string &text, bool reverse, bool general) {
    enum { Start, Sign, Lead, Int, Point, Frac, Fzero, E, Esign, Edigit, End };
    bool neg = reverse, expneg = false;
    unsigned mag = 0x4040, expval = 0;
    int trailing = 0, phase = Start;
    std::string digits;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t', sign = c == '+' || c == '-';
        bool isdig = c >= '0' && c <= '9';
        int next = End;
        switch (phase) {
        case Start:
        case Sign:
        case Lead:
            if (blank && phase != Lead)
                next = phase;
            else if (sign && phase == Start)
                next = Sign, neg ^= c == '-';
            else if (c == '0')
                next = Lead;
            else if (isdig)
                next = Int, digits += c, trailing = 0, mag++;
            else if (c == '.')
                next = phase == Lead ? Fzero : Point;
            break;
        case Int:
            if (isdig)
                next = Int, digits += c, trailing = c == '0' ? trailing + 1 : 0, mag++;
            else if (c == '.')
                next = Frac;
            else if ((c == 'e' || c == 'E') && general)
                next = E;
            break;
        case Point:
        case Fzero:
            if (c == '0')
                next = Fzero, mag--;
            else if (isdig)
                next = Frac, digits += c, trailing = 0;
            break;
        case Frac:
            if (isdig)
                next = Frac, digits += c, trailing = c == '0' ? trailing + 1 : 0;
            else if ((c == 'e' || c == 'E') && general)
                next = E;
            break;
        default:
            if (isdig)
                next = Edigit, expval = expval * 10 + (c - '0');
            else if (sign && phase == E)
                next = Esign, expneg = c == '-';
        }
        if (next == End) break;
        phase = next;
    }
    if (phase <= Lead || phase == Point || phase == Fzero) return std::string("\x20\x00", 2);
    if (phase >= E) mag = expneg ? mag - expval : mag + expval;
    digits.resize(digits.size() - trailing);
    uint8_t x = neg ? 0xFF : 0;
    uint16_t m = (uint16_t)mag ^ (neg ? 0xFFFF : 0);
    std::string key{(char)(neg ? 0x10 : 0x30), (char)(m >> 8), (char)(m & 0xFF)};
    for (char d : digits) key += (char)(d ^ x);
    return key + (char)x;
}

TEST(Keys, NumericKeysFollowTheAutomaton) {
    std::mt19937 rng(5);
    const char alphabet[] = " \t+-.0000123456789eEx";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        for (int n = rng() % 12; n > 0; n--) text += alphabet[rng() % (sizeof alphabet - 1)];
        for (bool reverse : {false, true}) {
            for (bool general : {false, true}) {
                std::string opt = std::string("-") + (general ? "g" : "n") + (reverse ? "r" : "");
                setopts({opt});
                Line *l = makeline(text);
                std::string got((const char *)l->key->bytes, l->key->len);
                // then the line's bytes, complemented with the number under r
                std::string bytes = text + '\0';
                for (char &c : bytes) c ^= reverse ? 0xFF : 0;
                ASSERT_EQ(got, automaton(text, reverse, general) + bytes) << opt << " " << text;
                collate::freeline(l);
            }
        }
    }
}

// Version order as one comparison of two texts, the reference the keys
// must agree with: the empty text, ".", ".." and names beginning with a
// point first; then the texts without their suffixes, then the whole
// texts; within each, runs of non-digits by the rank of each byte (a tilde
// before the end of the run, the end before letters, letters before other
// bytes) and runs of digits by their value.
int vrank(const std::string &s, size_t i) {
    if (i >= s.size() || isdigit((unsigned char)s[i])) return 0;
    unsigned char c = s[i];
    if (c == '~') return -1;
    if (isalpha(c)) return c;
    return c + 256;
}

int vruns(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !isdigit((unsigned char)a[i])) ||
               (j < b.size() && !isdigit((unsigned char)b[j]))) {
            int x = vrank(a, i), y = vrank(b, j);
            if (x != y) return x < y ? -1 : 1;
            if (i < a.size() && !isdigit((unsigned char)a[i])) i++;
            if (j < b.size() && !isdigit((unsigned char)b[j])) j++;
        }
        while (i < a.size() && a[i] == '0') i++;
        while (j < b.size() && b[j] == '0') j++;
        size_t di = i, dj = j;
        while (i < a.size() && isdigit((unsigned char)a[i])) i++;
        while (j < b.size() && isdigit((unsigned char)b[j])) j++;
        std::string x = a.substr(di, i - di), y = b.substr(dj, j - dj);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The text without the longest ending of ".word" parts, a word beginning
// with a letter or tilde and holding letters, digits and tildes.
std::string vprefix(const std::string &s) {
    auto wordchar = [](char c) { return isalnum((unsigned char)c) || c == '~'; };
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '.') continue;
        bool ok = true;
        for (size_t j = i; j < s.size() && ok;) { // j is at a point
            if (j + 1 >= s.size() || !(isalpha((unsigned char)s[j + 1]) || s[j + 1] == '~')) {
                ok = false;
                break;
            }
            j += 2;
            while (j < s.size() && wordchar(s[j])) j++;
            if (j < s.size() && s[j] != '.') ok = false;
        }
        if (ok) return s.substr(0, i);
    }
    return s;
}

int vclass(const std::string &s) {
    if (s.empty()) return 0;
    if (s == ".") return 1;
    if (s == "..") return 2;
    return s[0] == '.' ? 3 : 4;
}

int versioncmp(const std::string &a, const std::string &b) {
    int ca = vclass(a), cb = vclass(b);
    if (ca != cb || ca < 3) return ca < cb ? -1 : ca > cb;
    if (int c = vruns(vprefix(a), vprefix(b))) return c;
    return vruns(a, b);
}

int sign(int v) {
    return v < 0 ? -1 : v > 0;
}

// Random texts of version-like pieces, each key compared with every other:
// under -u the keys order as the reference does, equal ones included; the
// whole-line keys go on to the bytes when the reference finds them equal.
TEST(Keys, VersionKeysFollowTheReference) {
    std::mt19937 rng(9);
    const char *pieces[] = {"a", "b", "Z", "~",  ".", ".",        "-",  "_",    "0",  "00",
                            "1", "2", "9", "10", "+", "\xc3\xa9", "rc", ".tar", ".gz"};
    std::vector<std::string> texts;
    for (int i = 0; i < 400; i++) {
        std::string t;
        for (int n = rng() % 6; n > 0; n--) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        texts.push_back(t);
    }
    // runs of digits whose lengths take the long form (253 and more)
    for (int n : {252, 253, 254, 300, 70000}) {
        texts.push_back(std::string("v").append(n, '7'));
        texts.push_back(std::string("v").append(n - 1, '9').append(".a"));
        texts.push_back(std::string("v0").append(n, '7').append("~"));
    }
    for (bool unique : {true, false}) {
        setopts(unique ? std::vector<std::string>{"-u", "-V"} : std::vector<std::string>{"-V"});
        std::vector<Line *> v;
        for (const std::string &t : texts) v.push_back(makeline(t));
        for (size_t i = 0; i < v.size(); i++) {
            for (size_t j = 0; j < v.size(); j++) {
                int want = versioncmp(texts[i], texts[j]);
                if (want == 0 && !unique) want = sign(texts[i].compare(texts[j]));
                ASSERT_EQ(collate::keycmp(v[i]->key, v[j]->key), want)
                    << (unique ? "-u " : "") << texts[i] << " against " << texts[j];
            }
        }
        for (Line *l : v) collate::freeline(l);
    }
}

// Human numbers: random numbers of at most 15 significant digits with a
// unit or none, blanks and signs, against the order of (the unit, signed
// as the number and none for zero; the value) with strtod for the value.
TEST(Keys, HumanKeysOrderByUnitThenValue) {
    std::mt19937 rng(13);
    const std::string units = "KMGTPEZY";
    struct Num {
        std::string text;
        int unit; // signed as the number; 0 for zero or without a unit
        double value;
    };
    std::vector<Num> nums;
    for (int i = 0; i < 600; i++) {
        std::string s = rng() % 4 == 0 ? " " : "";
        int sg = rng() % 3;
        if (sg == 1) s += '-';
        if (sg == 2) s += '+';
        std::string digits;
        for (int n = rng() % 5; n > 0; n--) digits += '0' + rng() % (n > 2 ? 2 : 10);
        if (rng() % 3 == 0) digits.append(".").append(std::to_string(rng() % 100));
        if (digits.empty()) digits += '0';
        s += digits;
        int u = rng() % 11, unit = 0; // 8: a lower-case k, 9 and 10: no unit
        if (u < 8)
            s += units[u], unit = u + 1;
        else if (u == 8)
            s += 'k', unit = 1;
        double value = strtod(s.c_str(), nullptr);
        if (value == 0) unit = 0;
        if (value < 0) unit = -unit;
        if (rng() % 5 == 0) s += "iB";
        nums.push_back({s, unit, value});
    }
    setopts({"-u", "-h"});
    std::vector<Line *> v;
    for (const Num &n : nums) v.push_back(makeline(n.text));
    for (size_t i = 0; i < v.size(); i++) {
        for (size_t j = 0; j < v.size(); j++) {
            const Num &a = nums[i], &b = nums[j];
            int want = a.unit != b.unit ? (a.unit < b.unit ? -1 : 1)
                                        : (a.value < b.value ? -1 : a.value > b.value);
            ASSERT_EQ(collate::keycmp(v[i]->key, v[j]->key), want)
                << a.text << " against " << b.text;
        }
    }
    for (Line *l : v) collate::freeline(l);
}

// Fields separated by blanks, against a plain reference: field f runs from
// the blanks before the f-th word to that word's end, empty past the last.
// Random lines of long and short words, runs of blanks, and under -z
// newlines among them, so that fields start and end at every place within
// the eight bytes the scanner takes at a time.
TEST(Keys, BlankFieldsFollowTheReference) {
    std::mt19937 rng(21);
    for (bool zero : {false, true}) {
        for (int i = 0; i < 3000; i++) {
            std::string line;
            for (int n = rng() % 40; n > 0; n--) {
                int r = rng() % 10;
                line += r < 2 ? ' ' : r < 3 ? '\t' : r < 4 && zero ? '\n' : (char)('a' + rng() % 3);
            }
            auto blank = [&](char c) { return c == ' ' || c == '\t' || (zero && c == '\n'); };
            // Where k fields end; the line's end when it ends one of them.
            auto pass = [&](int k) {
                size_t p = 0;
                for (; k > 0 && p < line.size(); k--) {
                    while (p < line.size() && blank(line[p])) p++;
                    while (p < line.size() && !blank(line[p])) p++;
                }
                return p;
            };
            for (int f = 1; f <= 6; f++) {
                size_t from = pass(f - 1), to = pass(f);
                std::string spec = "-k" + std::to_string(f) + "," + std::to_string(f);
                setopts(zero ? std::vector<std::string>{"-z", spec}
                             : std::vector<std::string>{spec});
                Line *l = makeline(line);
                std::string want = line.substr(from, to - from) + '\0' + line + '\0';
                ASSERT_EQ(std::string((const char *)l->key->bytes, l->key->len), want)
                    << spec << (zero ? " -z " : " ") << testing::PrintToString(line);
                collate::freeline(l);
            }
        }
    }
}

TEST(Keys, KeycmpComparesUnsignedAndPrefixesEqual) {
    setopts({});
    Line *a = makeline("a\xff"), *b = makeline("a\x01");
    EXPECT_EQ(collate::keycmp(a->key, b->key), 1);
    EXPECT_EQ(collate::keycmp(b->key, a->key), -1);
    collate::freeline(a);
    collate::freeline(b);
    // Past eight bytes, where the comparison goes by words.
    a = makeline("0123456789abcdefX");
    b = makeline("0123456789abcdefY");
    EXPECT_EQ(collate::keycmp(a->key, b->key), -1);
    collate::freeline(a);
    collate::freeline(b);
    // A key that is a prefix of the other compares equal.
    collate::Key *x = collate::newkey(2), *y = collate::newkey(3);
    memcpy(x->bytes, "ab", 2);
    memcpy(y->bytes, "abc", 3);
    EXPECT_EQ(collate::keycmp(x, y), 0);
    collate::freekey(x);
    collate::freekey(y);
}

// The hash of R is SipHash-2-4: its published vectors, under the key 00 01
// ... 0f, for the messages 00 01 ... of lengths 0, 7, 8 and 15.
TEST(Keys, RandomHashIsTheKeyedHash) {
    const uint64_t seed[2] = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    uint8_t m[16];
    for (int i = 0; i < 16; i++) m[i] = i;
    EXPECT_EQ(collate::keyhash(seed, m, 0), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(collate::keyhash(seed, m, 7), 0xab0200f58b01d137ull);
    EXPECT_EQ(collate::keyhash(seed, m, 8), 0x93f5f5799a932462ull);
    EXPECT_EQ(collate::keyhash(seed, m, 15), 0xa129ca6149be45e5ull);
}

// An R part: the hash of the text (as d, f, i and w leave it) high byte
// first, then that text and its terminator, all complemented under r; the
// line's bytes follow where they decide between equal keys.
TEST(Keys, RandomPartIsTheHashThenTheText) {
    struct Case {
        std::vector<std::string> args;
        std::string line, text; // the text hashed and written after the hash
        bool reversed;
        Tail tail = None;
    };
    const Case cases[] = {
        {{"-R"}, "ab", "ab", false},
        {{"-Rr"}, "ab", "ab", true},
        {{"-Rf"}, "aB\xc3\xa9", "ABE", false, Bytes},
        {{"-Rfr"}, "aB", "AB", true, Complement},
        {{"-R"}, "a\0\1\xff"s, "a\1\1\1\2\xff"s, false}, // 0 and 1 escaped; a stray byte kept
        {{"-t", " ", "-k2,2Rd"}, "x a-b", "ab", false, Bytes},
    };
    for (const Case &c : cases) {
        setopts(c.args);
        const collate::Field &f = collatetest::opts.fields[collatetest::opts.nkeys];
        uint64_t h = collate::keyhash(f.seed, (const uint8_t *)c.text.data(), c.text.size());
        std::string bytes;
        for (int i = 7; i >= 0; i--) bytes += (char)(h >> (8 * i));
        bytes += c.text + '\0';
        std::string want;
        char b[4];
        for (char ch : bytes)
            snprintf(b, sizeof b, " %02x", (uint8_t)(ch ^ (c.reversed ? 0xFF : 0))), want += b;
        Line *l = makeline(c.line);
        EXPECT_EQ(keyhex(l->key), want.substr(1) + tailhex(c.line, c.tail))
            << testing::PrintToString(c.args) << c.line;
        collate::freeline(l);
    }
}

} // namespace
