// For the clock's tests: the clock's pictures, poses and hands straight from
// their definitions, drawn pixel by pixel with the per-pixel model of libg,
// so that what the program draws (on the headless desktop or a real display)
// can be compared with what it should draw.
#pragma once

#include "libg/libg.h"

#include <cstdint>
#include <vector>

namespace clockmodel {

enum {
    CATW = 150,
    CATH = 300,
};

// The outlines, in the coordinates of a tail pose, of an eye pose (the left
// pupil), and of the screen.
std::vector<libg::Point> tailpoints(int pose);
std::vector<libg::Point> lunepoints(int pose);
std::vector<libg::Point> handpoints(libg::Point catorigin, int length, int width, double angle);

// Opaque poses, 150 by 89 and 54 by 23, drawn at p on b.
void drawtail(libg::Bitmap *b, libg::Point p, int pose);
void draweyes(libg::Bitmap *b, libg::Point p, int pose, bool crossed);
// The cat's body at catorigin, then the minute and hour hands (hour 0 to 11).
void drawbody(libg::Bitmap *b, libg::Point catorigin);
void drawhands(libg::Bitmap *b, libg::Point catorigin, int hour, int min);
// All of a window's picture: white, the frame, body, hands and the pose.
void drawclock(libg::Bitmap *b, libg::Point catorigin, int hour, int min, int pose, bool crossed);

// Where the animated parts lie, in the coordinates of b.
libg::Rect tailarea(libg::Point catorigin);
libg::Rect eyearea(libg::Point catorigin);

// The colour a desktop shows for a 2-bit screen value.
uint32_t rgb(int value);

} // namespace clockmodel
