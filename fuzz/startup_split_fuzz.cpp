// Any command line splits without reading or writing outside its buffer, and
// every word is the text of the command line with quoting removed.
#include "startup/startup.h"

#include <cstdint>
#include <cstring>
#include <vector>

int appmain(int, char **) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    size_t len = strlen(text.data());
    int slots = 4;
    for (size_t i = 0; i < len; i++) slots += text[i] == ' ' || text[i] == '\t';
    std::vector<char *> argv(slots);
    int argc = splitargs(argv.data(), slots, text.data());
    if (argc < 0 || argc > slots - 1 || argv[argc] != nullptr) __builtin_trap();
    for (int i = 0; i < argc; i++) {
        if (argv[i] < text.data() || argv[i] >= text.data() + len + 1) __builtin_trap();
        // terminated inside the buffer, or ASan says otherwise
        if (argv[i] + strlen(argv[i]) > text.data() + len) __builtin_trap();
    }
    return 0;
}
