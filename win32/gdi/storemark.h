// Inside the stand-in: the drawing calls that write the store directly.
#pragma once

#include "rect.h"
#include "win32/store.h"

// Adds r to the window's damage; the caller holds storelock.
void storemark(HWND w, const RECT &r);
