// Checks that a program's option table and what its users read agree: the
// letter and the long name of every row are told by its --help and by its
// manual page, and none is two rows'.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>

namespace vytest {

// The manual page of a program, as the source tree holds it.
std::string manpage(const std::string &program);
// Whether text names the option word ("-x", "--name") by itself, not as a
// part of a longer name.
bool namesoption(const std::string &text, const std::string &word);
// The word as a manual page writes it, every minus as "\-".
std::string troffword(const std::string &word);

// Each row's "-x" and "--name" (without the "=what" of its value), in help
// and in page; seen gathers them across the tables of one program.
template <class Row>
void expecttold(std::span<const Row> rows, const std::string &help, const std::string &page,
                std::set<std::string> *seen) {
    for (const Row &r : rows) {
        std::vector<std::string> words;
        if (r.letter != 0) words.push_back(std::string("-") + r.letter);
        if (r.name != nullptr) words.push_back("--" + std::string(r.name, strcspn(r.name, "=")));
        for (const std::string &w : words) {
            EXPECT_TRUE(seen->insert(w).second) << w << " is two options'";
            EXPECT_TRUE(namesoption(help, w)) << "--help does not tell " << w;
            EXPECT_TRUE(namesoption(page, troffword(w))) << "the manual page does not tell " << w;
        }
    }
}

} // namespace vytest
