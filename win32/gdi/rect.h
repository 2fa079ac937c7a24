// Inside the stand-in: the rectangle helpers its halves share (half-open
// RECTs, empty when left >= right or top >= bottom).
#pragma once

#include "win32/gdi.h"

#include <algorithm>

inline bool rectempty(const RECT &r) {
    return r.left >= r.right || r.top >= r.bottom;
}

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

// Whether a lies wholly within b.
inline bool rectinside(const RECT &a, const RECT &b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// The part of r within 0 to w and 0 to h (possibly empty).
inline RECT rectclip(RECT r, int w, int h) {
    r.left = std::max(r.left, (LONG)0);
    r.top = std::max(r.top, (LONG)0);
    r.right = std::min(r.right, (LONG)w);
    r.bottom = std::min(r.bottom, (LONG)h);
    return r;
}
