// Input from the desktop: SDL's mouse, key and text events, and the focus it
// gives, as the core's mouse, key, typed and activate.
#include "display.h"

using namespace wcore;

namespace display {

namespace {

Uint32 held; // the mouse buttons down, as of the event being handled
// Shift and control as of the event being handled: SDL's own state is that
// after every event already queued, so a quick ctrl+Return would be seen
// with control released.
SDL_Keymod mods;

WPARAM buttonflags(Uint32 state) {
    WPARAM b = 0;
    if (state & SDL_BUTTON_LMASK) b |= MK_LBUTTON;
    if (state & SDL_BUTTON_MMASK) b |= MK_MBUTTON;
    if (state & SDL_BUTTON_RMASK) b |= MK_RBUTTON;
    return b;
}

void keymodifiers() {
    modifiers((mods & KMOD_SHIFT) != 0, (mods & KMOD_CTRL) != 0);
}

// The pointer over one of our windows, at (x, y) in its client area.
void pointer(Dwin *d, UINT msg, int x, int y, Uint32 state) {
    keymodifiers();
    mouse(d->hwnd, POINT{x, y}, msg, buttonflags(state));
}

WPARAM vkey(SDL_Keycode k) {
    if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
    if ((k >= '0' && k <= '9') || k == ' ') return k;
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    }
    return 0;
}

} // namespace

bool input(const SDL_Event &e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        held = e.motion.state;
        if (Dwin *d = bysdlid(e.motion.windowID))
            pointer(d, WM_MOUSEMOVE, e.motion.x, e.motion.y, held);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            held |= SDL_BUTTON(e.button.button);
        else
            held &= ~SDL_BUTTON(e.button.button);
        Dwin *d = bysdlid(e.button.windowID);
        UINT msg = buttonmsg(buttonflags(SDL_BUTTON(e.button.button)), down);
        if (d != nullptr && msg != 0) pointer(d, msg, e.button.x, e.button.y, held);
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Dwin *d = bysdlid(e.key.windowID);
        WPARAM vk = vkey(e.key.keysym.sym);
        mods = (SDL_Keymod)e.key.keysym.mod;
        if (d == nullptr || vk == 0) return true;
        keymodifiers();
        key(d->hwnd, vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        return true;
    }
    case SDL_TEXTINPUT:
        if (Dwin *d = bysdlid(e.text.windowID)) typed(d->hwnd, fromutf8(e.text.text));
        return true;
    }
    return false;
}

void focusgained(HWND h) {
    // Keys pressed elsewhere: SDL reads them from the desktop now.
    mods = SDL_GetModState();
    if (GetActiveWindow() == h) return;
    // A click gave the focus if a button is down or its press is next.
    SDL_Event next;
    bool click = held != 0 || SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN,
                                             SDL_MOUSEBUTTONDOWN) > 0;
    activate(h, click ? WA_CLICKACTIVE : WA_ACTIVE);
}

} // namespace display
