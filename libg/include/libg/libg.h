// libg, the raster graphics library of the clock, for the programs that use
// it: the drawing library (points and rectangles, bitmaps of 1 to 8 bits per
// pixel in memory arenas, transfers, borders and textures, lines, polygons,
// pixel loading, the screen bitmap's changes) and the window library bound
// to one window (start-up, the screen's copy to the window, fonts, events,
// the window thread, cursor, clipboard, diagnostics).
#pragma once

#include "libg/draw/bitmap.h"
#include "libg/draw/blit.h"
#include "libg/draw/border.h"
#include "libg/draw/geometry.h"
#include "libg/draw/line.h"
#include "libg/draw/load.h"
#include "libg/draw/poly.h"
#include "libg/draw/screen.h"
#include "libg/win/clip.h"
#include "libg/win/cursor.h"
#include "libg/win/diag.h"
#include "libg/win/event.h"
#include "libg/win/font.h"
#include "libg/win/start.h"
#include "libg/win/update.h"
#include "libg/win/window.h"
