// --help's text from a program's option rows.
#include "options/optrow.h"

#include "vyr/vyr.h"

void helpinit(Helptext *t) {
    t->len = 0;
    t->buf[0] = 0;
}

void helpadd(Helptext *t, const char *text) {
    size_t n = strlen(text);
    // Strictly less, so that the n + 1 bytes copied below, the closing null among them, still fit.
    VY_ASSERT(t->len + n < sizeof t->buf);
    memcpy(t->buf + t->len, text, n + 1);
    t->len += n;
}

namespace {

void helpspaces(Helptext *t, int n) {
    for (; n > 0; n--) helpadd(t, " ");
}

} // namespace

void helpoption(Helptext *t, char letter, const char *name, const char *help, const char *shown) {
    int start = t->len;
    char flag[] = {' ', ' ', '-', letter, 0};
    helpadd(t, letter != 0 ? flag : "    ");
    if (shown != nullptr || name != nullptr) {
        helpadd(t, "  ");
        if (shown == nullptr) helpadd(t, "--");
        helpadd(t, shown != nullptr ? shown : name);
    }
    // A left part of exactly HELPCOLUMN goes on its own line too, as no space would part it from
    // the help. "  -a  --all" is 11 long and gets 21 spaces; after the line break start moves, and
    // the padding is the full 32.
    if (t->len - start >= HELPCOLUMN) {
        helpadd(t, "\n");
        start = t->len;
    }
    helpspaces(t, HELPCOLUMN - (t->len - start));
    // Each line of the help in the column.
    for (const char *line = help; *line != 0;) {
        const char *nl = strchr(line, '\n');
        size_t n = nl != nullptr ? (size_t)(nl - line) : strlen(line);
        VY_ASSERT(t->len + n + 1 < sizeof t->buf);
        // Copies no null: the helpadd of the newline, which the assertion has counted, ends the
        // text again.
        memcpy(t->buf + t->len, line, n);
        t->len += n;
        helpadd(t, "\n");
        if (nl == nullptr) break;
        line = nl + 1;
        helpspaces(t, HELPCOLUMN);
    }
}
