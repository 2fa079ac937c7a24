// purrdial, the desk clock: a cat with a clock face on its belly, its tail
// and eyes swinging in step while two hands show the local time. The poses
// are drawn once into bitmaps of their own; each step of the loop copies the
// next pose onto screen and redraws the hands only when the time shown moves.
#pragma once

#include "libg/libg.h"
#include "picture.h"
#include "zone.h"

#include <cstdint>

namespace purrdial {

enum {
    NPOSE = 17, // poses of the swing, 0 and 16 its two ends
    EYEWIDTH = 54,
    EYEHEIGHT = 23,
    EYEROWBYTES = 7, // the last two bits of each row are not part of the picture
    EYEBYTES = EYEROWBYTES * EYEHEIGHT,
    TAILTOP = 211, // the tail's band of the cat area, to its bottom
    TAILHEIGHT = 89,
    NTAILPOLY = 7,
    NLUNE = 26,    // points of a pupil's outline
    EYESHIFT = 31, // from the left eye's centre to the right one's
    MINUTELEN = 27,
    HOURLEN = 15,
    HANDWIDTH = 4,
    FRAMEWIDTH = 4, // of the black frame inside the window
    STEPMS = 62,    // the pause between two steps of the animation
};

// Where things lie in the cat area, relative to catorigin.
inline constexpr libg::Point EYEPLACE = {49, 30};
inline constexpr libg::Point TAILPLACE = {0, TAILTOP};
inline constexpr libg::Point PIVOT = {75, 150}; // where the hands turn

// The whites of the eyes, two ovals in black joined by a bridge, in 1-bit
// rows; and the tail's outline hanging from its pivot at (0, 0).
extern const uint8_t eyepicture[EYEBYTES];
extern const libg::Point tailpoly[NTAILPOLY];

// The program's state, all of it touched by the program's thread only.
extern libg::Point catorigin; // top-left corner of the 150 by 300 cat area on screen
extern int redrawall;         // the next drawclock clears and redraws everything
extern int crosseyed;         // -c options given: the right eye rolls against the left
extern int zoom;              // -z: every pixel shown as a zoom by zoom block
extern int frameindex;        // the pose the next step shows
extern int framestep;         // +1 or -1
extern TimeFields lastshown;  // the time the hands show, its hour modulo 12
extern libg::Bitmap *catbody;
extern libg::Bitmap *tailframes[NPOSE];
extern libg::Bitmap *eyeframes[NPOSE];
// Where pose i and pose i + 1 differ, in the poses' own coordinates: all a
// step of the swing has to copy when the pose before it is still on screen.
extern libg::Rect tailchange[NPOSE - 1];
extern libg::Rect eyechange[NPOSE - 1];
extern int shownpose; // the pose on screen, or -1 when none is whole there

// balloc, or the end of the program with status "balloc".
libg::Bitmap *clockballoc(libg::Rect r, int ldepth);
// A new bitmap with the tail, or the eyes, at phase phi (0 to pi).
libg::Bitmap *tailframe(double phi);
libg::Bitmap *eyeframe(double phi);
// The smallest rectangle holding every pixel in which two bitmaps of one
// rectangle and depth differ; empty (min = max = a's min) when none does.
libg::Rect changedrect(libg::Bitmap *a, libg::Bitmap *b);
// One hand of the given length and half-width, angle clockwise from 12,
// drawn into screen about the pivot of the cat at catorigin.
void drawhand(int length, int width, double angle);
// The minute hand, then the hour hand over it (hour 0 to 11).
void drawhands(int hour, int min);

// The loop's clock and its pause: the runtime's time and sleep. Tests set
// their own to drive the loop step by step.
extern long (*clocktime)(long *tp);
extern void (*clocksleep)(long ms);

// The command line: counts -c into crosseyed and takes -z N (1 to 8) as the
// zoom, or ends with the usage line.
void options(int argc, char **argv);
// The graphics library, the first layout, the body and every pose.
void clockinit();
// One animation step, drawn into screen.
void drawclock();
// One turn of the loop: a mouse poll (which handles reshapes), drawclock,
// the flush, the pause; or, while nobody can see the window, a wait until
// somebody can (or an event arrives), after which the next turn redraws all.
void clockstep();
// Never returns: the program ends when its window is closed.
int main(int argc, char **argv);

} // namespace purrdial
