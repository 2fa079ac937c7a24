/*
 * Backs the check that help text and manual page tell each option: expecttold searches both with
 * namesoption, after troffword has put the word into the page's spelling.
 */
#include "testing/optrows.h"
#include "testing/run.h"

#include <cctype>

namespace vytest {

std::string manpage(const std::string &program) {
    return readfile(std::string(VY_MANDIR) + "/" + program + ".1");
}

bool namesoption(const std::string &text, const std::string &word) {
    auto namechar = [](char c) { return isalnum((unsigned char)c) || c == '-'; };
    // A hit inside a longer name does not settle it: "--no" in "--no-x --no" fails at 0 and is
    // found at 7.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        // A page may begin the word with a change of font, "\fP".
        bool font = at >= 3 && text[at - 3] == '\\' && text[at - 2] == 'f';
        bool before = at == 0 || font || !namechar(text[at - 1]);
        bool after =
            end == text.size() || (!namechar(text[end]) && text.compare(end, 2, "\\-") != 0);
        if (before && after) return true;
    }
    return false;
}

std::string troffword(const std::string &word) {
    std::string s;
    for (char c : word) {
        if (c == '-') s += '\\';
        s += c;
    }
    return s;
}

} // namespace vytest
