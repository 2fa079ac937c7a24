// Option rows: the help's columns, and long names found whole or, where a
// program allows it, by a beginning that names one row alone.
#include "options/optrow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct State {};

// Stands in every row's set; printing the help and looking rows up never call it.
void nothing(State *, char *) {}

// The rows sit at the edges of the layout. The left part of 'x' is 4 + 2 + 25 = 31 columns, which
// leaves one space before the help, while that of 'y' is 40 and takes its own line. 'X' has null
// help, so helprows passes it over and the shown text of 'x' tells of both.
const Optrow<State> rows[] = {
    {'a', "all", NOVALUE, nothing, "every one"},
    {'b', nullptr, NOVALUE, nothing, "no long name"},
    {'k', "key=pos1[,pos2]", WORDVALUE, nothing, "two lines:\nthe second"},
    {'x', nullptr, NOVALUE, nothing, "one column short of the help", "-X  --extra, --extra=more"},
    {'X', "extra", JOINEDVALUE, nothing, nullptr},
    {'y', "yes-a-name-too-long-for-the-left", NOVALUE, nothing, "on a line of its own"},
    {0, "allow", NOVALUE, nothing, "a long name alone"},
};

TEST(Optrow, HelpColumns) {
    Helptext t;
    helpinit(&t);
    helprows(&t, std::span<const Optrow<State>>(rows));
    EXPECT_EQ(std::string(t.buf, t.len),
              "  -a  --all                     every one\n"
              "  -b                            no long name\n"
              "  -k  --key=pos1[,pos2]         two lines:\n"
              "                                the second\n"
              "  -x  -X  --extra, --extra=more one column short of the help\n"
              "  -y  --yes-a-name-too-long-for-the-left\n"
              "                                on a line of its own\n"
              "      --allow                   a long name alone\n");
}

TEST(Optrow, LongNames) {
    // "al" begins both "all" and "allow", and "" begins every long name, so neither picks a row.
    // "key=" matches the row's first four characters, but the name counts as three long, so it is
    // not whole.
    const struct {
        const char *word;
        bool prefixes;
        const char *found; // the row's name, or null
    } cases[] = {
        {"all", false, "all"},
        {"all", true, "all"}, // whole, though "allow" begins with it too
        {"al", true, nullptr},
        {"al", false, nullptr},
        {"allo", true, "allow"},
        {"key", false, "key=pos1[,pos2]"},
        {"ke", true, "key=pos1[,pos2]"},
        {"key=", false, nullptr},
        {"keys", true, nullptr},
        {"", true, nullptr},
        {"extra", false, "extra"},
    };
    for (const auto &c : cases) {
        const Optrow<State> *r =
            optlong(std::span<const Optrow<State>>(rows), c.word, strlen(c.word), c.prefixes);
        // EXPECT_STREQ takes two null pointers as equal, which the cases that find nothing rely
        // on.
        EXPECT_STREQ(r != nullptr ? r->name : nullptr, c.found) << c.word << " " << c.prefixes;
    }
    // The span views rows itself, so the address tells which row was found: 'X', not 'x' before
    // it.
    EXPECT_EQ(optletter(std::span<const Optrow<State>>(rows), 'X'), &rows[4]);
    // The "allow" row has letter 0, meaning none, and must not be found by it.
    EXPECT_EQ(optletter(std::span<const Optrow<State>>(rows), 0), nullptr);
}

} // namespace
