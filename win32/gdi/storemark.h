// Inside the stand-in: the drawing calls that write the store directly.
#pragma once

#include "win32/store.h"

#include <algorithm>

inline bool rectempty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

// Widens d to take in r; an empty r adds nothing.
inline void rectunite(RECT &d, const RECT &r) {
    if (rectempty(r)) return;
    if (rectempty(d)) {
        d = r;
        return;
    }
    d.left = std::min(d.left, r.left);
    d.top = std::min(d.top, r.top);
    d.right = std::max(d.right, r.right);
    d.bottom = std::max(d.bottom, r.bottom);
}

// Adds r to the window's damage; the caller holds storelock.
void storemark(HWND w, const RECT &r);
