// Any sequence of words evaluates to one of test's outcomes without crashing:
// true, "false", "usage" or "bad syntax", and a syntax error carries a text.
// The input is split into words at NUL bytes; its first byte picks the name
// invoked ("test" or "[").
#include "exprtest/exprtest.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> words;
    words.push_back(size > 0 && (data[0] & 1) ? "[" : "test");
    if (size > 0) {
        std::string word;
        for (size_t i = 1; i < size; i++) {
            if (data[i] == 0) {
                words.push_back(word);
                word.clear();
            } else {
                word += (char)data[i];
            }
        }
        if (size > 1) words.push_back(word);
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    exprtest::Verdict v = exprtest::evaluate((int)words.size(), argv.data());
    bool syntax = v.status != nullptr && strcmp(v.status, "bad syntax") == 0;
    bool other =
        v.status == nullptr || strcmp(v.status, "false") == 0 || strcmp(v.status, "usage") == 0;
    if (!syntax && !other) __builtin_trap();
    if (syntax != (v.text != nullptr) || v.detail == nullptr) __builtin_trap();
    return 0;
}
