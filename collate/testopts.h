// Helpers for collate's in-process tests: setting the options from an
// argument list and building lines with their keys.
#pragma once

#include "collate/collate.h"

#include <cstring>
#include <string>
#include <vector>

namespace collatetest {

// The options the helpers below build lines under.
inline collate::Opts opts;

// Parses the options as collate would for "collate args...", from the
// state before parsing.
inline void setopts(std::vector<std::string> args) {
    opts = collate::Opts{};
    std::vector<char *> argv{(char *)"collate"};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    collate::parseopts(&opts, (int)argv.size() - 1, argv.data());
}

// A line (its end-of-line byte is added) with its key.
inline collate::Line *makeline(const std::string &text) {
    collate::Line *l = collate::newline(text.size() + 1);
    memcpy(l->text, text.data(), text.size());
    l->text[text.size()] = opts.eol; // a newline, or a NUL with -z
    collate::encodekey(&opts, l);
    return l;
}

inline std::string keyhex(const collate::Key *k) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < k->len; i++) {
        if (i) s += ' ';
        s += hex[k->bytes[i] >> 4];
        s += hex[k->bytes[i] & 15];
    }
    return s;
}

inline std::string textof(const collate::Line *l) {
    return std::string(l->text, l->len - 1);
}

} // namespace collatetest
