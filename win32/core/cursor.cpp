// Cursors and icons, the pointer's position, the system's sizes and the
// program's module. Cursor and icon handles are small numbers into one table,
// as the system's own user-object handles are, so that a class field of 32
// bits (SetClassLong) holds them.
#include "core.h"

namespace wcore {

namespace {

enum {
    HANDLE0 = 0x10003, // the first handle value; odd, so never an address
    CURSORSIZE = 32,   // SM_CXCURSOR and SM_CYCURSOR
    MAXCURSOR = 256,   // the largest cursor CreateCursor makes
};

// The predefined cursors and icons a program may load by number.
const int syscursors[] = {32512 /* arrow */, 32513 /* I-beam */, 32514 /* wait */,
                          32515 /* cross */, 32649 /* hand */};
const int sysicons[] = {32512 /* application */, 32513 /* error */, 32514 /* question */,
                        32515 /* warning */, 32516 /* information */};

// Under wndlock; a destroyed entry stays, not live. Never freed, like every
// table of the window part: the process may end while a thread uses it.
std::vector<Cur *> &table = *new std::vector<Cur *>;
HCURSOR current; // under wndlock

HICON handleof(size_t i) {
    return (HICON)(ULONG_PTR)(HANDLE0 + 2 * i);
}

// The shared record of a predefined cursor or icon, made on first use.
HICON shared(int id, bool icon) {
    std::lock_guard<std::mutex> g(wndlock);
    for (size_t i = 0; i < table.size(); i++)
        if (table[i]->sysid == id && table[i]->icon == icon) return handleof(i);
    Cur *c = new Cur;
    c->sysid = id;
    c->icon = icon;
    c->w = c->h = CURSORSIZE;
    table.push_back(c);
    return handleof(table.size() - 1);
}

char module; // its address is the program's module handle

char fold(unsigned c) {
    return (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Whether a resource's name is the one asked for, in 8-bit or 16-bit units.
template <typename C> bool samename(const char *res, const C *name) {
    for (; *res != 0 || *name != 0; res++, name++)
        if ((unsigned)*name > 0x7f || fold((unsigned char)*res) != fold((unsigned)*name))
            return false;
    return true;
}

// The program's icon of that name, one record for every load, as the
// system shares a loaded resource; null when the program has none.
template <typename C> HICON resourceicon(const C *name) {
    if (win32_resources == nullptr) return nullptr;
    const Win32resource *r = win32_resources;
    while (r->name != nullptr && !samename(r->name, name)) r++;
    if (r->name == nullptr || r->argb == nullptr || r->w <= 0 || r->h <= 0) return nullptr;
    std::lock_guard<std::mutex> g(wndlock);
    for (size_t i = 0; i < table.size(); i++)
        if (table[i]->argb == r->argb) return handleof(i);
    Cur *c = new Cur;
    c->icon = true;
    c->w = r->w;
    c->h = r->h;
    c->argb = r->argb;
    table.push_back(c);
    return handleof(table.size() - 1);
}

template <typename C> HICON load(HINSTANCE inst, const C *name, bool icon) {
    if (inst == nullptr && IS_INTRESOURCE(name)) {
        int id = (int)(ULONG_PTR)name;
        for (int s : icon ? sysicons : syscursors)
            if (s == id) return shared(id, icon);
    }
    if (icon && inst == (HINSTANCE)&module && !IS_INTRESOURCE(name))
        if (HICON h = resourceicon(name)) return h;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

} // namespace

Cur *cursorof(HCURSOR c) {
    ULONG_PTR v = (ULONG_PTR)c;
    if (v < HANDLE0 || (v - HANDLE0) % 2 != 0) return nullptr;
    size_t i = (v - HANDLE0) / 2;
    if (i >= table.size() || !table[i]->live) return nullptr;
    return table[i];
}

} // namespace wcore

using namespace wcore;

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
    return load(inst, name, false);
}
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
    return load(inst, name, false);
}
HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
    return load(inst, name, true);
}
HICON LoadIconW(HINSTANCE inst, LPCWSTR name) {
    return load(inst, name, true);
}

HCURSOR CreateCursor(HINSTANCE, int xhot, int yhot, int w, int h, const void *andmask,
                     const void *xormask) {
    if (w <= 0 || h <= 0 || w > MAXCURSOR || h > MAXCURSOR || andmask == nullptr ||
        xormask == nullptr || xhot < 0 || yhot < 0 || xhot >= w || yhot >= h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t n = (size_t)(w + 7) / 8 * h;
    Cur *c = new Cur;
    c->w = w;
    c->h = h;
    c->xhot = xhot;
    c->yhot = yhot;
    c->andmask.assign((const uint8_t *)andmask, (const uint8_t *)andmask + n);
    c->xormask.assign((const uint8_t *)xormask, (const uint8_t *)xormask + n);
    std::lock_guard<std::mutex> g(wndlock);
    table.push_back(c);
    return handleof(table.size() - 1);
}

BOOL DestroyCursor(HCURSOR h) {
    bool wascurrent;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Cur *c = cursorof(h);
        if (c == nullptr) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        if (c->sysid != 0 || c->argb != nullptr) return TRUE; // shared
        wascurrent = current == h;
        if (wascurrent) current = nullptr;
        c->live = false;
        c->andmask.clear();
        c->xormask.clear();
    }
    if (wascurrent) desktop::showcursor();
    desktop::freecursor(h);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR h) {
    HCURSOR old;
    {
        std::lock_guard<std::mutex> g(wndlock);
        if (h != nullptr && cursorof(h) == nullptr) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return nullptr;
        }
        old = current;
        current = h;
    }
    // The desktop shows whichever cursor is current when it gets to it, so
    // that changes from two threads cannot end showing the older one.
    if (old != h) desktop::showcursor();
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> g(wndlock);
    return current;
}

BOOL SetCursorPos(int x, int y) {
    {
        std::lock_guard<std::mutex> g(wndlock);
        input.pointer = POINT{x, y};
    }
    desktop::setcursorpos(x, y);
    return TRUE;
}

BOOL GetCursorPos(POINT *p) {
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(wndlock);
    *p = input.pointer;
    return TRUE;
}

int GetSystemMetrics(int index) {
    int w, h;
    switch (index) {
    case SM_CXSCREEN: desktop::screensize(&w, &h); return w;
    case SM_CYSCREEN: desktop::screensize(&w, &h); return h;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return CURSORSIZE;
    }
    return 0;
}

// No text passes either way: the two forms are one.
BOOL SystemParametersInfoW(UINT action, UINT, LPVOID p, UINT) {
    if (action != SPI_GETWORKAREA || p == nullptr) {
        SetLastError(action != SPI_GETWORKAREA ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *(RECT *)p = desktop::workarea();
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT uparam, LPVOID p, UINT winini) {
    return SystemParametersInfoW(action, uparam, p, winini);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) return (HMODULE)&module;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (name == nullptr) return (HMODULE)&module;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

bool win32_cursorimage(HCURSOR h, Win32cursor *out) {
    std::lock_guard<std::mutex> g(wndlock);
    Cur *c = cursorof(h);
    if (c == nullptr) return false;
    out->sysid = c->sysid;
    out->w = c->w;
    out->h = c->h;
    out->xhot = c->xhot;
    out->yhot = c->yhot;
    out->andmask = c->andmask;
    out->xormask = c->xormask;
    return true;
}
