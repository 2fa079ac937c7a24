// The desktop's clipboard, which holds text: what a thread of ours put on
// the core's clipboard goes there, and the formats the core lacks come from
// there.
#include "display.h"

#include <cstring>

namespace desktop {

using namespace display;

// The 16-bit form when there is one, else the 8-bit one, each up to its
// first NUL.
void clipput(const Clipformats &formats) {
    std::string text;
    bool have = false;
    for (UINT want : {CF_UNICODETEXT, CF_TEXT})
        for (auto &f : formats)
            if (!have && f.first == want) {
                const std::string &b = f.second;
                if (want == CF_UNICODETEXT) {
                    std::u16string u(b.size() / 2, u'\0');
                    memcpy(u.data(), b.data(), 2 * u.size());
                    text = toutf8(u.substr(0, u.find(u'\0')));
                } else {
                    text = b.substr(0, b.find('\0'));
                }
                have = true;
            }
    ondisplaywait([&] { SDL_SetClipboardText(have ? text.c_str() : ""); });
}

bool clipget(UINT format, std::string *bytes) {
    if (format != CF_UNICODETEXT && format != CF_TEXT) return false;
    std::string text;
    bool have = false;
    ondisplaywait([&] {
        if (!SDL_HasClipboardText()) return;
        char *t = SDL_GetClipboardText();
        if (t != nullptr && *t != 0) {
            text = t;
            have = true;
        }
        SDL_free(t);
    });
    if (!have) return false;
    if (format == CF_TEXT) {
        bytes->assign(text.c_str(), text.size() + 1);
        return true;
    }
    std::u16string u = fromutf8(text.c_str());
    bytes->assign((const char *)u.c_str(), 2 * (u.size() + 1));
    return true;
}

} // namespace desktop
