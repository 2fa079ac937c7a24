// UTF-8 <-> 16-bit conversions on arbitrary bytes: no overrun at any bound,
// the reported needs are exact, and decoding what was encoded gives it back.
#include "startup/text16.h"

#include <cstdint>
#include <cstring>
#include <vector>

int appmain(int, char **) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int bound = data[0] % 40; // the caller's buffer size under test
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    int chars = utfcount(text.data());

    std::vector<Char16> wide(chars + 1);
    if (utftowide(wide.data(), chars + 1, text.data()) != chars) __builtin_trap();
    std::vector<Char16> cut(bound > 0 ? bound : 1);
    int r = utftowide(cut.data(), bound, text.data());
    if (bound > chars && r != chars) __builtin_trap();
    if (bound <= chars && r != chars + 1) __builtin_trap();

    int need = wideutflen(wide.data()) + 1;
    std::vector<char> utf(need);
    if (widetoutf(utf.data(), wide.data(), need) != need - 1) __builtin_trap();
    // Decoding the canonical encoding gives the same units back.
    std::vector<Char16> again(chars + 1);
    if (utftowide(again.data(), chars + 1, utf.data()) != chars) __builtin_trap();
    if (memcmp(again.data(), wide.data(), chars * sizeof(Char16)) != 0) __builtin_trap();

    std::vector<char> small(bound > 0 ? bound : 1);
    int w = widetoutf(small.data(), wide.data(), bound);
    int v = winwidetoutf(small.data(), wide.data(), bound);
    if (bound >= need && (w != need - 1 || v > need)) __builtin_trap();
    if (bound < need && w != need) __builtin_trap();
    if (bound > 0 && strlen(small.data()) >= (size_t)bound) __builtin_trap();
    return 0;
}
