// install's options: the words of the install commands Makefiles are written
// for, taken from anywhere before "--", and the modes, owners and groups
// they name.
#pragma once

#include <cstdint>
#include <span>

#include "options/options.h"

namespace install {

struct Options {
    bool dirs;             // -d: every operand is a directory to make, with its parents
    bool parents;          // -D: make the destination's missing directories first
    bool keeptimes;        // -p: the copy gets the source's access and modification times
    bool strip;            // -s: the copy is stripped by the strip program
    bool verbose;          // -v: each copy and each directory made is told on standard output
    bool compare;          // -C: an identical destination is left as it is
    bool notarget;         // -T: the destination is a file, never a directory
    const char *targetdir; // -t: every operand is a source for this directory
    const char *mode;      // -m as given, or null
    const char *owner;     // -o as given, or null
    const char *group;     // -g as given, or null
};

extern Options opt;

// The options, in the order --help tells them.
extern const std::span<const Optrow<Options>> options;

// Takes the options out of the words after argv[0], into opt. Returns the
// other words (operands) in their order, null-terminated, and their number
// in *n; argv itself is left as it is. A word that is no option, or an
// option without its value, ends the program through usage.
char **getoptions(int argc, char **argv, int *n);

// The two usage lines on standard error, after "argv0: text word" when text
// is given; ends the program with the status "usage".
[[noreturn]] void usage(const char *text, const char *word);

// A mode as chmod takes it, octal or symbolic ("u=rwx,go=rx", "a+X", "+644"),
// applied to no permissions at all; X gives x to a directory, or when some x
// is set already. -1 when the word is no mode.
long parsemode(const char *s, bool isdir);

// The number of a user ("/etc/passwd") or group ("/etc/group") given by name
// or as a number; -1 when there is no such user or group.
long lookupid(const char *db, const char *name);

} // namespace install
