// The one walker of a command line over a program's option rows: words that
// begin with "-" are clusters of letters or, after "--", long names, and
// each option found has its row act. What programs read differently (long
// names by their beginnings, a lone "-", options of their own beside the
// rows, their messages) is the program's policy, given to the walker.
#pragma once

#include "options/optrow.h"
#include "startup/text16.h"

#include <cstring>
#include <span>

template <class State> struct Optpolicy {
    // A beginning of a long name that names one row alone stands for it.
    bool prefixes;
    // A lone "-" ends the options, an operand as every word after it; when
    // not, it is an operand among the options.
    bool dashends;
    // A "-" among a word's letters ends the options after that word, as "--"
    // does; when not, it is a letter like any other.
    bool dashinword;
    // Words the program reads itself before any row is asked (collate's key
    // positions), consumed when it returns true; null: none.
    bool (*word)(State *s, char *word);
    // A letter, or a long name word[2..2+len) (an "=value" may follow it),
    // that the program takes beside its rows; true when it was one. Null: none.
    bool (*letter)(State *s, Char16 c);
    bool (*name)(State *s, const char *word, size_t len);
    // Told the option as it was written ("-S", "--buffer-size") before its row
    // acts, for messages about its value; null: not told.
    void (*given)(State *s, const char *given, int len);
    // An option that is none: the word, and the letter that is none in it, 0
    // for a long name. It ends the program, or returns, and the option is
    // passed over.
    void (*unknown)(State *s, const char *word, Char16 letter);
    // An option without the value it needs, at the end of the command line:
    // a long name or a word of letters. It ends the program, or returns, and
    // the option is passed over.
    void (*novalue)(State *s, const char *word, bool longname);
};

// The bytes of the character at the front of s, a CHARVALUE: the command
// line holds the program's text, where a character beyond 16 bits is a pair
// of halves and a byte that was no character travels escaped.
int optcharbytes(const char *s);

namespace optwalkpart {

// The next word as a value, consumed; null at the end.
inline char *nextvalue(int argc, char **argv, int *i) {
    if (*i + 1 >= argc || argv[*i + 1] == nullptr) return nullptr;
    char *v = argv[++*i];
    argv[*i] = nullptr;
    return v;
}

// --name, --name=value or --name value.
template <class State>
void longoption(State *s, std::span<const Optrow<State>> rows, const Optpolicy<State> &p, int argc,
                char **argv, int *i, char *word) {
    char *name = word + 2;
    char *eq = strchr(name, '=');
    size_t len = eq != nullptr ? (size_t)(eq - name) : strlen(name);
    if (p.name != nullptr && p.name(s, word, len)) return;
    const Optrow<State> *r = optlong(rows, name, len, p.prefixes);
    if (r == nullptr || (eq != nullptr && r->value == NOVALUE)) {
        p.unknown(s, word, 0);
        return;
    }
    char *value = nullptr;
    if (eq != nullptr)
        value = eq + 1;
    else if (r->value == WORDVALUE || r->value == CHARVALUE) {
        value = nextvalue(argc, argv, i);
        if (value == nullptr) {
            p.novalue(s, word, true);
            return;
        }
    }
    if (p.given != nullptr) p.given(s, word, (int)len + 2);
    r->set(s, value);
}

// A word of letters; returns whether a "-" among them ends the options.
template <class State>
bool letters(State *s, std::span<const Optrow<State>> rows, const Optpolicy<State> &p, int argc,
             char **argv, int *i, char *word) {
    bool last = false;
    for (char *l = word + 1; *l != 0;) {
        Char16 c;
        l += utfdecode(&c, l);
        if (c == '-' && p.dashinword) {
            last = true;
            continue;
        }
        if (p.letter != nullptr && p.letter(s, c)) continue;
        const Optrow<State> *r = optletter(rows, c);
        if (r == nullptr) {
            p.unknown(s, word, c);
            continue;
        }
        char given[] = {'-', (char)c, 0};
        if (p.given != nullptr) p.given(s, given, 2);
        if (r->value == NOVALUE || r->value == JOINEDVALUE) {
            r->set(s, nullptr);
            continue;
        }
        // The rest of the word, one character of it going on as options
        // after a CHARVALUE; or else the next word.
        char *value = l;
        if (*l != 0)
            l += r->value == CHARVALUE ? optcharbytes(l) : strlen(l);
        else if ((value = nextvalue(argc, argv, i)) == nullptr) {
            p.novalue(s, word, false);
            continue;
        }
        r->set(s, value);
    }
    return last;
}

} // namespace optwalkpart

// Reads the options among argv[1..argc) into s, anywhere before "--" (or
// before the lone "-" that ends them): every word it consumes (an option,
// its value, the "--") it replaces by null, and the operands stay.
template <class State>
void optwalk(State *s, std::span<const Optrow<State>> rows, const Optpolicy<State> &p, int argc,
             char **argv) {
    for (int i = 1; i < argc; i++) {
        char *w = argv[i];
        if (w == nullptr) continue;
        if (w[0] == '-' && w[1] == 0) {
            if (p.dashends) break;
            continue;
        }
        if (p.word != nullptr && p.word(s, w)) {
            argv[i] = nullptr;
            continue;
        }
        if (w[0] != '-') continue; // an operand
        argv[i] = nullptr;
        if (w[1] == '-' && w[2] == 0) break;
        if (w[1] == '-')
            optwalkpart::longoption(s, rows, p, argc, argv, &i, w);
        else if (optwalkpart::letters(s, rows, p, argc, argv, &i, w))
            break;
    }
}
