// The walker over a small table of rows, under two policies as far apart as
// the programs': what each word of a command line became, the operands left,
// and what the policy was told.
#include "options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct State {
    std::string log; // what the rows and the policy saw, each followed by a space
};

void note(State *s, const std::string &what) {
    s->log += what + " ";
}

const Optrow<State> rows[] = {
    {'a', "all", NOVALUE, [](State *s, char *) { note(s, "a"); }, "a"},
    {'k', "key=pos", WORDVALUE, [](State *s, char *v) { note(s, std::string("k=") + v); }, "k"},
    {'t', "tab=c", CHARVALUE,
     [](State *s, char *v) { note(s, "t=" + std::string(v, optcharbytes(v))); }, "t"},
    {0, "check", JOINEDVALUE,
     [](State *s, char *v) { note(s, std::string("check=") + (v != nullptr ? v : "(none)")); },
     "check"},
    {0, "allow", NOVALUE, [](State *s, char *) { note(s, "allow"); }, "allow"},
};

bool plusword(State *s, char *w) {
    if (w[0] != '+') return false;
    note(s, std::string("word") + w);
    return true;
}

bool ownletter(State *s, Char16 c) {
    if (c != 'M') return false;
    note(s, "M");
    return true;
}

bool ownname(State *s, const char *word, size_t len) {
    if (std::string(word + 2, len) != "month") return false;
    note(s, "month");
    return true;
}

void given(State *s, const char *given, int len) {
    note(s, "(" + std::string(given, len) + ")");
}

void unknown(State *s, const char *word, Char16 c) {
    char hex[8];
    snprintf(hex, sizeof hex, "%x", (unsigned)c);
    note(s, std::string("unknown:") + word + ":" + hex);
}

void novalue(State *s, const char *word, bool longname) {
    note(s, std::string("novalue:") + word + (longname ? ":long" : ":letters"));
}

// As strict as collate: whole names, "-" ending the options, words and
// options of its own, told each option as given.
const Optpolicy<State> strict = {false,   true,  true,    plusword, ownletter,
                                 ownname, given, unknown, novalue};
// As lenient as install: beginnings of names, "-" an operand, nothing of its own.
const Optpolicy<State> lenient = {true,    false,   false,   nullptr, nullptr,
                                  nullptr, nullptr, unknown, novalue};

TEST(Optwalk, Table) {
    const struct {
        const Optpolicy<State> *p;
        std::vector<std::string> args;
        std::string log;
        std::vector<std::string> operands;
    } cases[] = {
        // clusters, values in the word or the next, a character going on
        {&lenient, {"-ak", "v", "x"}, "a k=v ", {"x"}},
        {&lenient, {"-kav"}, "k=av ", {}},
        {&lenient, {"-t:a", "x"}, "t=: a ", {"x"}},
        {&lenient, {"-t", ":a", "x"}, "t=: ", {"x"}},
        {&lenient,
         {"-t\xed\xa0\xbd\xed\xb8\x80"
          "a"},
         "t=\xed\xa0\xbd\xed\xb8\x80 a ",
         {}},
        {&lenient,
         {"-t\xff"
          "a"},
         "t=\xff a ",
         {}},
        {&strict, {"-ak", "v"}, "(-a) a (-k) k=v ", {}},
        // a value left out at the end, of a letter or a long name
        {&lenient, {"x", "-ak"}, "a novalue:-ak:letters ", {"x"}},
        {&strict, {"--key"}, "novalue:--key:long ", {}},
        {&strict, {"-k", "--", "x"}, "(-k) k=-- ", {"x"}},
        // long names: whole, joined or next; beginnings where the policy
        // allows, when they name one row alone
        {&strict, {"--key=v", "--key", "w"}, "(--key) k=v (--key) k=w ", {}},
        {&strict, {"--ke=v"}, "unknown:--ke=v:0 ", {}},
        {&lenient, {"--ke=v", "--t", ":"}, "k=v t=: ", {}},
        {&lenient, {"--al"}, "unknown:--al:0 ", {}},
        {&lenient, {"--all", "--allo"}, "a allow ", {}},
        {&lenient, {"--all=1", "--"}, "unknown:--all=1:0 ", {}},
        {&lenient, {"--key="}, "k= ", {}},
        // a value only after "=", or none
        {&lenient,
         {"--check", "x", "--check=quiet", "--check="},
         "check=(none) check=quiet check= ",
         {"x"}},
        {&lenient, {"-", "-a", "--", "-a", "--all"}, "a ", {"-", "-a", "--all"}},
        {&strict, {"-", "-a"}, "", {"-", "-a"}},
        {&strict, {"-a-a", "-a"}, "(-a) a (-a) a ", {"-a"}},
        {&lenient, {"-a-"}, "a unknown:-a-:2d ", {}},
        {&lenient, {"---"}, "unknown:---:0 ", {}},
        // letters are characters of the program's text
        {&lenient, {"-\xc3\xa9", "-\xff"}, "unknown:-\xc3\xa9:e9 unknown:-\xff:80 ", {}},
        // what the program reads itself
        {&strict, {"+1", "-M", "--month", "--mon"}, "word+1 M month unknown:--mon:0 ", {}},
        {&lenient, {"+1", "-M", "--month"}, "unknown:-M:4d unknown:--month:0 ", {"+1"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = c.args;
        std::vector<char *> argv{(char *)"prog"};
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        State s;
        optwalk(&s, std::span<const Optrow<State>>(rows), *c.p, (int)argv.size() - 1, argv.data());
        std::vector<std::string> operands;
        for (size_t i = 1; i + 1 < argv.size(); i++)
            if (argv[i] != nullptr) operands.push_back(argv[i]);
        std::string line;
        for (const std::string &w : c.args) line += w + " ";
        EXPECT_EQ(s.log, c.log) << line;
        EXPECT_EQ(operands, c.operands) << line;
    }
}

} // namespace
