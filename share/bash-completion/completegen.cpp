// completegen: writes a program's bash completion from its template and the
// program's own option rows, so that an option added or removed changes
// what is offered by itself. Run by the build.
// usage: completegen collate|install TEMPLATE OUT
//
// In the template, @LONG@ and @SHORT@ become the long and the short options
// (a long one that takes a value with "=" after it), @VALUELETTERS@ the
// letters that take a value, and the lines @NAMEVALUES@ (arms of a case on
// the word before, a long name) and @LETTERVALUES@ (arms of a case on a
// letter) what a value is completed with. That follows from the name the
// value has in --help ("--output=file"): file, dir, owner or group; any
// other is left for the user to type. A value given only after "=" is
// completed with the words --help shows after "--name=".
#include "collate/collate.h"
#include "install/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An option as the completion sees it.
struct Option {
    char letter;      // or 0
    std::string name; // the long name without its value's, or empty
    Optvalue value;
    std::string what; // the value's name in --help ("file")
};

struct Program {
    std::vector<Option> options;
    std::string help; // every help text and shown form, where values are named
};

template <class State> void addrows(Program *p, std::span<const Optrow<State>> rows) {
    for (const Optrow<State> &r : rows) {
        Option o{r.letter, "", r.value, ""};
        if (r.name != nullptr) {
            size_t n = optnamelen(r.name);
            o.name.assign(r.name, n);
            if (r.name[n] == '=') o.what = r.name + n + 1;
        }
        p->options.push_back(o);
        for (const char *text : {r.help, r.shown})
            if (text != nullptr) p->help += std::string(text) + "\n";
    }
}

bool programof(const std::string &name, Program *p) {
    if (name == "collate") {
        for (const collate::Modifier &m : collate::modifiers)
            p->options.push_back({m.letter, m.name != nullptr ? m.name : "", NOVALUE, ""});
        addrows(p, collate::options);
        return true;
    }
    if (name == "install") {
        addrows(p, install::options);
        return true;
    }
    return false;
}

bool takesword(const Option &o) {
    return o.value == WORDVALUE || o.value == CHARVALUE;
}

// The command completing a value of that name; empty: none.
std::string completer(const std::string &what) {
    if (what == "file") return "_filedir";
    if (what == "dir") return "_filedir -d";
    if (what == "owner") return "COMPREPLY=($(compgen -u -- \"$cur\"))";
    if (what == "group") return "COMPREPLY=($(compgen -g -- \"$cur\"))";
    return "";
}

// The words --help shows after "--name=".
std::string joinedwords(const Program &p, const std::string &name) {
    std::vector<std::string> words;
    std::string lead = "--" + name + "=";
    for (size_t at = p.help.find(lead); at != std::string::npos; at = p.help.find(lead, at + 1)) {
        size_t from = at + lead.size(), to = from;
        while (to < p.help.size() && (isalnum((unsigned char)p.help[to]) || p.help[to] == '-'))
            to++;
        std::string w = p.help.substr(from, to - from);
        bool seen = false;
        for (const std::string &x : words) seen |= x == w;
        if (!w.empty() && !seen) words.push_back(w);
    }
    std::string s;
    for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Words joined by spaces, wrapped before column 80 with the lines after the
// first at indent.
std::string wrapped(const std::vector<std::string> &words, size_t column,
                    const std::string &indent) {
    std::string s;
    for (const std::string &w : words) {
        if (!s.empty()) {
            if (column + 1 + w.size() > 76) {
                s += "\n" + indent;
                column = indent.size();
            } else {
                s += " ";
                column++;
            }
        }
        s += w;
        column += w.size();
    }
    return s;
}

std::string longwords(const Program &p, size_t column, const std::string &indent) {
    std::vector<std::string> words;
    for (const Option &o : p.options) {
        if (o.name.empty()) continue;
        if (o.value != WORDVALUE && o.value != CHARVALUE) words.push_back("--" + o.name);
        if (o.value != NOVALUE) words.push_back("--" + o.name + "=");
    }
    return wrapped(words, column, indent);
}

std::string shortwords(const Program &p, size_t column, const std::string &indent) {
    std::vector<std::string> words;
    for (const Option &o : p.options)
        if (o.letter != 0) words.push_back(std::string("-") + o.letter);
    return wrapped(words, column, indent);
}

std::string valueletters(const Program &p) {
    std::string s;
    for (const Option &o : p.options)
        if (o.letter != 0 && takesword(o)) s += o.letter;
    return s;
}

// Arms of "case $prev", by long name: the names whose values complete the
// same way together, in the order of the rows.
std::string namearms(const Program &p, const std::string &indent) {
    std::vector<std::string> commands, names;
    for (const Option &o : p.options) {
        if (o.name.empty() || !takesword(o)) continue;
        std::string c = completer(o.what);
        size_t k = 0;
        while (k < commands.size() && commands[k] != c) k++;
        if (k == commands.size()) {
            commands.push_back(c);
            names.push_back("");
        }
        names[k] += (names[k].empty() ? "--" : " | --") + o.name;
    }
    std::string s, in = indent + "    ";
    for (size_t k = 0; k < commands.size(); k++) {
        s += (s.empty() ? "" : indent) + names[k] + ")\n";
        if (!commands[k].empty()) s += in + commands[k] + "\n";
        s += in + "return\n" + in + ";;\n";
    }
    for (const Option &o : p.options) {
        if (o.name.empty() || o.value != JOINEDVALUE) continue;
        std::string words = joinedwords(p, o.name);
        if (words.empty()) continue;
        s += (s.empty() ? "" : indent) + "--" + o.name + ")\n";
        s +=
            in + "# Only as --" + o.name + "=value: a word after --" + o.name + " is an operand.\n";
        s += in + "if $split; then\n";
        s += in + "    COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n";
        s += in + "    return\n" + in + "fi\n" + in + ";;\n";
    }
    if (!s.empty()) s.pop_back(); // the template's line ends it
    return s;
}

// Arms of a case on a cluster's last letter, for the letters whose values
// complete with something.
std::string letterarms(const Program &p, const std::string &indent) {
    std::string s;
    for (const Option &o : p.options) {
        std::string c = completer(o.what);
        if (o.letter == 0 || !takesword(o) || c.empty()) continue;
        s += (s.empty() ? "" : "\n" + indent) + o.letter + ") " + c + " ;;";
    }
    return s;
}

// What replaces @key@ found at column of a line indented by indent; false
// when the key is none of ours.
bool filled(const Program &p, const std::string &key, size_t column, const std::string &indent,
            std::string *with) {
    if (key == "LONG")
        *with = longwords(p, column, indent + "    ");
    else if (key == "SHORT")
        *with = shortwords(p, column, indent + "    ");
    else if (key == "VALUELETTERS")
        *with = valueletters(p);
    else if (key == "NAMEVALUES")
        *with = namearms(p, indent);
    else if (key == "LETTERVALUES")
        *with = letterarms(p, indent);
    else
        return false;
    return true;
}

// The template's text with every @KEY@ (upper-case letters) replaced; false
// on a key that is none of ours.
bool fill(const std::string &text, const Program &p, std::string *out) {
    size_t line = 0; // where the line being copied begins in out
    for (size_t i = 0; i < text.size();) {
        size_t end = text[i] == '@' ? text.find('@', i + 1) : std::string::npos;
        std::string key = end != std::string::npos ? text.substr(i + 1, end - i - 1) : "";
        bool iskey = !key.empty();
        for (char c : key) iskey &= c >= 'A' && c <= 'Z';
        if (!iskey) {
            if (text[i] == '\n') line = out->size() + 1;
            *out += text[i++];
            continue;
        }
        size_t n = 0;
        while (line + n < out->size() && (*out)[line + n] == ' ') n++;
        std::string with;
        if (!filled(p, key, out->size() - line, std::string(n, ' '), &with)) {
            fprintf(stderr, "completegen: @%s@ is no word of the rows\n", key.c_str());
            return false;
        }
        *out += with;
        i = end + 1;
    }
    return true;
}

} // namespace

// The start-up glue comes with the programs' libraries and asks for the
// program it starts; this tool is started as a plain program instead.
int appmain(int, char **) {
    return 0;
}

int main(int argc, char **argv) {
    Program p;
    if (argc != 4 || !programof(argv[1], &p)) {
        fprintf(stderr, "usage: completegen collate|install template out\n");
        return 2;
    }
    FILE *in = fopen(argv[2], "r");
    if (in == nullptr) {
        perror(argv[2]);
        return 1;
    }
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
    fclose(in);
    std::string out;
    if (!fill(text, p, &out)) return 1;
    FILE *f = fopen(argv[3], "w");
    if (f == nullptr || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
