// The pointer's cursor: the core's cursors made into SDL's on first use,
// and the pointer moved.
#include "display.h"

using namespace wcore;

namespace display {

namespace {

// The SDL cursors made of the core's cursors, each on first use; on the
// display thread only, never freed.
std::unordered_map<HCURSOR, SDL_Cursor *> &sdlcursors =
    *new std::unordered_map<HCURSOR, SDL_Cursor *>;

SDL_SystemCursor syscursor(int id) {
    switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

// The SDL cursor of a cursor of the core's, made on first use; null when
// it is no cursor (any more) or SDL cannot show it. On the display thread.
SDL_Cursor *sdlcursor(HCURSOR h) {
    auto it = sdlcursors.find(h);
    if (it != sdlcursors.end()) return it->second;
    Win32cursor c;
    if (!win32_cursorimage(h, &c)) return nullptr;
    SDL_Cursor *s = nullptr;
    if (c.sysid != 0) {
        s = SDL_CreateSystemCursor(syscursor(c.sysid));
    } else if (c.w % 8 == 0) {
        // Windows: AND 0 XOR 0 black, AND 0 XOR 1 white, AND 1 XOR 0
        // transparent, AND 1 XOR 1 inverted; SDL: mask 1 data 1 black, mask 1
        // data 0 white, mask 0 data 0 transparent, mask 0 data 1 inverted.
        size_t n = c.andmask.size();
        std::vector<Uint8> data(n), mask(n);
        for (size_t i = 0; i < n; i++) {
            mask[i] = ~c.andmask[i];
            data[i] = ~(c.andmask[i] ^ c.xormask[i]);
        }
        s = SDL_CreateCursor(data.data(), mask.data(), c.w, c.h, c.xhot, c.yhot);
    }
    if (s != nullptr) sdlcursors[h] = s;
    return s;
}

// Shows the core's current cursor, whichever it is by now.
void showcurrent() {
    SDL_Cursor *s = sdlcursor(GetCursor());
    SDL_SetCursor(s != nullptr ? s : SDL_GetDefaultCursor());
}

} // namespace

} // namespace display

namespace desktop {

using namespace display;

// The display thread looks at the current cursor itself, now or when it
// gets to it.
void showcursor() {
    ondisplay(showcurrent);
}

void freecursor(HCURSOR c) {
    ondisplay([c] {
        auto it = sdlcursors.find(c);
        if (it == sdlcursors.end()) return;
        SDL_FreeCursor(it->second);
        sdlcursors.erase(it);
    });
}

void setcursorpos(int x, int y) {
    ondisplay([x, y] { SDL_WarpMouseGlobal(x, y); });
}

} // namespace desktop
