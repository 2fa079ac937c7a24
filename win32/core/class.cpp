// Window classes: registering them, finding them by name or atom, and the
// class fields a program reads and changes (SetClassLong).
#include "core.h"

namespace wcore {

namespace {

enum {
    FIRSTATOM = 0xC000, // where Windows starts the atoms of registered classes
};

// Never freed, as nothing of the window part is: the process may end while
// another thread still uses them.
std::vector<Class *> &classes = *new std::vector<Class *>;
// Read and advanced under wndlock. The first class gets 0xC000, the next 0xC001; a refused
// registration uses up no number.
ATOM nextatom = FIRSTATOM;

// Makes names compare without regard to ASCII case: "Edit" and "EDIT" both become "edit". Other
// letters stay as they are. Stored and searched names must both pass through here, or they would
// not match.
std::u16string fold(std::u16string s) {
    for (char16_t &c : s)
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
    return s;
}

// The name comes apart from wc because it may be narrow or wide; unicode tells which, and is also
// kept in the class.
ATOM registerclass(const WNDCLASSW &wc, const void *name, bool unicode) {
    if (name == nullptr || IS_INTRESOURCE(name) || wc.lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Held from the search to the insertion, so that two threads cannot both find a name free and
    // register it twice.
    std::lock_guard<std::mutex> g(wndlock);
    if (findclass(name, unicode) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Class *c = new Class;
    c->name = fold(unicode ? std::u16string((LPCWSTR)name) : fromutf8((LPCSTR)name));
    c->atom = nextatom++;
    c->unicode = unicode;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->inst = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->brush = wc.hbrBackground;
    classes.push_back(c);
    return c->atom;
}

DWORD setclasslong(HWND hwnd, int index, LONG value) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return 0;
    // Going through the unsigned type first keeps a value with its top bit set from being
    // sign-extended into a different 64-bit handle.
    HICON h = (HICON)(ULONG_PTR)(DWORD)value;
    // Null is let through and clears the field. Icons and cursors share one table of records, so
    // this check serves both.
    if (h != nullptr && cursorof(h) == nullptr) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return 0;
    }
    HICON *field;
    switch (index) {
    // The field belongs to the class, so the change reaches every window of it.
    case GCL_HCURSOR: field = &w->cls->cursor; break;
    case GCL_HICON: field = &w->cls->icon; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    HICON old = *field;
    *field = h;
    // The old handle is the result, so 0 may mean an empty field or a failure; clearing the error
    // lets the caller tell them apart.
    if (old == nullptr) SetLastError(ERROR_SUCCESS);
    return (DWORD)(ULONG_PTR)old;
}

} // namespace

Class *findclass(const void *name, bool unicode) {
    if (IS_INTRESOURCE(name)) {
        for (Class *c : classes)
            if (c->atom == (ATOM)(ULONG_PTR)name) return c;
        return nullptr;
    }
    std::u16string n = fold(unicode ? std::u16string((LPCWSTR)name) : fromutf8((LPCSTR)name));
    for (Class *c : classes)
        if (c->name == n) return c;
    return nullptr;
}

long brushcolour(HBRUSH b) {
    // Without the null test, a class with no brush would count as white if the stock brush were
    // ever null.
    if (b != nullptr && b == (HBRUSH)GetStockObject(WHITE_BRUSH)) return 0xFFFFFF;
    return -1;
}

} // namespace wcore

using namespace wcore;

ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The narrow names do not fit the wide structure and stay null here; the class name travels as
    // its own argument.
    WNDCLASSW w{wc->style, wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra, wc->hInstance,
                wc->hIcon, wc->hCursor,     wc->hbrBackground, nullptr,        nullptr};
    return registerclass(w, wc->lpszClassName, false);
}

ATOM RegisterClassW(const WNDCLASSW *wc) {
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerclass(*wc, wc->lpszClassName, true);
}

DWORD SetClassLongA(HWND hwnd, int index, LONG value) {
    return setclasslong(hwnd, index, value);
}
DWORD SetClassLongW(HWND hwnd, int index, LONG value) {
    return setclasslong(hwnd, index, value);
}

DWORD GetClassLongW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(wndlock);
    Wnd *w = lookup(hwnd);
    if (w == nullptr) return 0;
    switch (index) {
    case GCL_HCURSOR: return (DWORD)(ULONG_PTR)w->cls->cursor;
    case GCL_HICON: return (DWORD)(ULONG_PTR)w->cls->icon;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}
