// purrdial's main program: the one option, the layout of the cat in the
// window, and the loop that redraws the clock every 62 milliseconds.
#include "clock.h"

#include "startup/startup.h"
#include "startup/text16.h"

#include <cstring>
#include <numbers>
#include <string>

namespace purrdial {

using libg::Bitmap;
using libg::Point;
using libg::Rect;
using libg::screen;

Point catorigin;
int redrawall;
int crosseyed;
int zoom = 1;
int frameindex;
int framestep = 1;
TimeFields lastshown;
Bitmap *catbody;
Bitmap *tailframes[NPOSE];
Bitmap *eyeframes[NPOSE];
Rect tailchange[NPOSE - 1];
Rect eyechange[NPOSE - 1];
int shownpose = -1;

long (*clocktime)(long *tp) = vyr::time;
void (*clocksleep)(long ms) = vyr::sleep;

namespace {

const char USAGE[] = "Usage: %s [-c] [-z N]\n";
const char HELP[] =
    "A desk clock: a cat with a clock face on its belly, in a window of its own.\n"
    "  -c                 cross the eyes: the right one rolls against the left\n"
    "  -z N               every pixel as an N by N block (1 to 8), the window N times as large\n"
    "  --help, --version  this summary, or the version, and nothing else\n";
const char VERSION[] = "purrdial 1.0\n";
const char TOOSMALL[] = "purrdial: window too small, reshape!\n";
const char ZOOMFITS[] = "purrdial: -z %d does not fit the screen, zooming by %d\n";
const char TITLE[] = "purr dial";

[[noreturn]] void usage() {
    vyr::fprint(2, USAGE, argv0);
    vyr::exits("usage");
}

// Writes the whole text to standard output and ends the program.
[[noreturn]] void tell(const char *text) {
    long n = (long)strlen(text);
    if (vyr::write(1, text, n) != n) {
        vyr::fprint(2, "purrdial: write standard output: %r\n");
        vyr::exits("write");
    }
    vyr::exits(nullptr);
}

// --help and --version answer on standard output; any other long option is
// a bad one.
[[noreturn]] void longoption(const char *arg) {
    if (strcmp(arg, "--version") == 0) tell(VERSION);
    if (strcmp(arg, "--help") != 0) usage();
    std::string text(vyr::snprint(nullptr, 0, USAGE, argv0) + 1, '\0');
    vyr::snprint(text.data(), (int)text.size(), USAGE, argv0);
    text.pop_back();
    tell((text + HELP).c_str());
}

} // namespace

namespace {

// The zoom, 1 to MAXZOOM in decimal digits; anything else is a usage error.
int zoomarg(const char *s) {
    int n = 0;
    for (const char *p = s; *p != 0; p++) {
        if (*p < '0' || *p > '9' || n > libg::MAXZOOM) usage();
        n = 10 * n + (*p - '0');
    }
    if (*s == 0 || n < 1 || n > libg::MAXZOOM) usage();
    return n;
}

} // namespace

void options(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *s = argv[i];
        if (s[0] != '-' || s[1] == 0) break;
        if (s[1] == '-' && s[2] == 0) break;
        if (s[1] == '-') longoption(s);
        for (s++; *s != 0;) {
            Char16 c;
            s += utfdecode(&c, s);
            if (c == 'c') {
                crosseyed++;
            } else if (c == 'z') {
                // The rest of the word, or the next one.
                if (*s == 0 && ++i == argc) usage();
                zoom = zoomarg(*s != 0 ? s : argv[i]);
                break;
            } else {
                usage();
            }
        }
    }
}

namespace {

// The cat stays in the middle; a window too small for it clips it.
void layout(Rect r) {
    catorigin = Point{(r.min.x + r.max.x - CATWIDTH) / 2, (r.min.y + r.max.y - CATHEIGHT) / 2};
    if (!libg::ptinside(catorigin, r)) vyr::fprint(2, TOOSMALL);
    redrawall = 1;
}

} // namespace

void clockinit() {
    libg::scrzoom = zoom;
    libg::scrneed = Point{CATWIDTH, CATHEIGHT};
    libg::onreshape = layout;
    libg::binit(nullptr, nullptr, TITLE);
    if (libg::scrzoom < zoom) {
        vyr::fprint(2, ZOOMFITS, zoom, (int)libg::scrzoom);
        zoom = libg::scrzoom;
    }
    libg::eventinit(libg::EVMOUSE);
    layout(screen.r);

    catbody = clockballoc(libg::rectmake(0, 0, CATWIDTH, CATHEIGHT), 0);
    libg::bloadrows(catbody, 0, CATHEIGHT, catpicture);
    for (int i = 0; i < NPOSE; i++) {
        double phi = i * std::numbers::pi / (NPOSE - 1);
        tailframes[i] = tailframe(phi);
        eyeframes[i] = eyeframe(phi);
    }
    for (int i = 0; i + 1 < NPOSE; i++) {
        tailchange[i] = changedrect(tailframes[i], tailframes[i + 1]);
        eyechange[i] = changedrect(eyeframes[i], eyeframes[i + 1]);
    }
}

namespace {

// Copies the part of pose p that differs from the pose on screen, or all of
// it when the one on screen is not its neighbour; every pose carries its
// white background, so the part covers what was there.
void drawpose(Bitmap *const frames[NPOSE], const Rect change[NPOSE - 1], Point place, int p) {
    Bitmap *b = frames[p];
    Rect r = b->r;
    if (shownpose >= 0 && (shownpose == p - 1 || shownpose == p + 1))
        r = change[p < shownpose ? p : shownpose];
    if (r.min.x < r.max.x && r.min.y < r.max.y)
        libg::bblit(&screen, libg::ptadd(libg::ptadd(catorigin, place), r.min), b, r, libg::OPCOPY);
}

} // namespace

void drawclock() {
    TimeFields t = *zonetime(clocktime(nullptr));
    t.hour %= 12;

    if (redrawall != 0 || t.min != lastshown.min || t.hour != lastshown.hour) {
        if (redrawall != 0) {
            libg::bblit(&screen, screen.r.min, &screen, screen.r, libg::OPCLR);
            libg::bborder(&screen, screen.r, FRAMEWIDTH, libg::OPSET);
        }
        // The body erases the hands it had, and the tail and eyes with them.
        libg::bblit(&screen, catorigin, catbody, catbody->r, libg::OPCOPY);
        drawhands(t.hour, t.min);
        redrawall = 0;
        shownpose = -1;
    }

    drawpose(tailframes, tailchange, TAILPLACE, frameindex);
    drawpose(eyeframes, eyechange, EYEPLACE, frameindex);
    shownpose = frameindex;

    // Back and forth: 0 to 16 and down to 0 again, a swing in 32 steps.
    frameindex += framestep;
    if (frameindex < 0 || frameindex > NPOSE - 1) {
        frameindex -= 2 * framestep;
        framestep = -framestep;
    }
    lastshown = t;
}

void clockstep() {
    // The poll is also where a moved or resized window gets its new screen.
    if (libg::mouseready()) libg::eventmouse();
    if (!libg::scrseen()) {
        // Nobody can see the clock: nothing is drawn, and no step is taken,
        // until somebody can; then all of it at once, at the time it is.
        redrawall = 1;
        libg::scrwaitseen();
        return;
    }
    drawclock();
    libg::scrflush();
    clocksleep(STEPMS);
}

int main(int argc, char **argv) {
    options(argc, argv);
    clockinit();
    for (;;) clockstep();
}

} // namespace purrdial
