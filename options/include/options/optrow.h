// A console program's options as one table: each row gives an option's
// letter, its long name, what value it takes, what it sets and its help, and
// the program's parser (optwalk.h), its long names, its --help and its bash
// completion are all read from the rows, so that an option is told in one
// place.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

// What an option takes after it.
enum Optvalue {
    NOVALUE,
    WORDVALUE, // the rest of the word, or else the next word
    // One character: the front of the rest of the word, the letters after it
    // going on as options, or else the next word's first.
    CHARVALUE,
    JOINEDVALUE, // only after "=" in the long form, and it may be left out
};

template <class State> struct Optrow {
    char letter; // the short form, or 0
    // The long form, with "=what" after it when it takes a value; or null.
    // What names the value in --help, and the completion offers files for
    // "file", directories for "dir", users for "owner" and groups for "group".
    const char *name;
    Optvalue value;
    void (*set)(State *s, char *value); // what the option does; a missing value is null
    const char *help;                   // its lines in --help; null: told with the row before
    const char *shown = nullptr;        // what the help shows in place of the long form
};

// The length of a long name without the "=what" that names its value.
inline size_t optnamelen(const char *name) {
    return strcspn(name, "=");
}

// The row of a letter, or null.
template <class State> const Optrow<State> *optletter(std::span<const Optrow<State>> rows, int c) {
    for (const Optrow<State> &r : rows)
        if (r.letter != 0 && r.letter == c) return &r;
    return nullptr;
}

// The row whose long name is word[0..len); with prefixes, also the one row
// whose name begins with it. Null when there is none, or several.
template <class State>
const Optrow<State> *optlong(std::span<const Optrow<State>> rows, const char *word, size_t len,
                             bool prefixes) {
    const Optrow<State> *found = nullptr;
    int begun = 0;
    for (const Optrow<State> &r : rows) {
        if (r.name == nullptr || strncmp(r.name, word, len) != 0) continue;
        if (optnamelen(r.name) == len) return &r;
        found = &r;
        begun++;
    }
    return prefixes && begun == 1 ? found : nullptr;
}

// --help's text, built a piece at a time.
struct Helptext {
    char buf[8192];
    int len;
};

enum {
    HELPCOLUMN = 32, // where every option's help begins
};

void helpinit(Helptext *t);
void helpadd(Helptext *t, const char *text);
// One option's help: "-x  --name=what" (or what shown gives for the long
// form) in the first HELPCOLUMN columns, or on a line of its own when longer,
// then the help, each further line of it in the same column.
void helpoption(Helptext *t, char letter, const char *name, const char *help,
                const char *shown = nullptr);

// Every row's help but those told with the row before.
template <class State> void helprows(Helptext *t, std::span<const Optrow<State>> rows) {
    for (const Optrow<State> &r : rows)
        if (r.help != nullptr) helpoption(t, r.letter, r.name, r.help, r.shown);
}
