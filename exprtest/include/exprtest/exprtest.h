// test (also run as "["): evaluates an expression of file tests and string
// and integer comparisons given one word per argument, and answers only
// through its exit status.
#pragma once

#include <cstdint>

namespace exprtest {

// What one evaluation came to. The evaluator never ends the process, so that
// it can be driven from tests and the fuzzer; main reports and exits.
struct Verdict {
    const char *status; // for exits: null (true), "false", "usage" or "bad syntax"
    const char *text;   // a syntax error's text, null when there was none
    const char *detail; // the word the error names, or ""
};

// Evaluates the argument vector as test does: word 0 is the name invoked.
Verdict evaluate(int argc, char **argv);

// Reads word as a 64-bit integer: leading white space, a sign, 0x for
// hexadecimal or a leading 0 for octal, values out of range clamped. True
// when the whole word was read (the empty word is 0); value is set then only.
bool isint(const char *word, int64_t *value);

int main(int argc, char **argv);

} // namespace exprtest
