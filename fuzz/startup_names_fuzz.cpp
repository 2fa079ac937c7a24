// Any argv (the input split at NUL bytes) goes through the stand-in's wide
// command line, the start-up's conversion and splitting, and back to Linux
// bytes as the runtime hands a name to a system call: every word comes out
// as the bytes it went in as, and as a directory read would give it.
#include "startup/startup.h"
#include "startup/text16.h"
#include "vyr/sysname.h"
#include "win32/win32.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

int appmain(int, char **) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += (char)data[i];
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    win32_setargs((int)words.size(), argv.data());

    const Char16 *cmd = GetCommandLineW();
    int n = widelen(cmd);
    std::vector<char> text(3 * (size_t)n + 3);
    if (widetoutf(text.data(), cmd, 3 * n + 3) != wideutflen(cmd)) __builtin_trap();
    int blanks = 0;
    for (const char *p = text.data(); *p; p++) blanks += *p == ' ' || *p == '\t';
    std::vector<char *> got(4 + blanks);
    int argc = splitargs(got.data(), 4 + blanks, text.data());
    if (argc != (int)words.size()) __builtin_trap();

    for (int i = 0; i < argc; i++) {
        const std::string &w = words[i];
        std::vector<char> back(strlen(got[i]) + 1), prog(3 * w.size() + 1);
        size_t len = vyr::tosys(back.data(), got[i]);
        if (len != w.size() || memcmp(back.data(), w.data(), len) != 0) __builtin_trap();
        vyr::fromsys(prog.data(), w.c_str());
        if (strcmp(prog.data(), got[i]) != 0) __builtin_trap();
        // converted in place, as the runtime may
        std::string again(got[i]);
        again.resize(vyr::tosys(again.data(), again.c_str()));
        if (again != w) __builtin_trap();
    }
    win32_setargs(0, nullptr);
    return 0;
}
