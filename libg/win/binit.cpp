// Graphics start-up: binit brings up the window thread, the main window, the
// main font and screen, and registers the exit flush; scrreshape re-allocates
// screen when the window has moved or changed size; libgerror is how the
// library reports its start-up and event failures.
#include "evqueue.h"
#include "libg/draw/blit.h"
#include "libg/draw/screen.h"
#include "libg/win/font.h"
#include "libg/win/start.h"
#include "libg/win/update.h"
#include "libg/win/window.h"

namespace libg {

namespace {

enum {
    PATHBUF = 200,    // the default font path, and the font failure text
    BATCHCOPIES = 64, // copies to the window that may wait for the next flush
};

const char fontfile[] = "font/tarn.8.font"; // the default font, under the root
const char datadirfailed[] = "binit: $vyr not set, looked in %s: %s";
const char cutmark[] = "...";

void (*errorfn)(const char *msg);

char *strcopy(const char *s) {
    size_t n = strlen(s) + 1;
    char *t = (char *)vyr::malloc(n);
    if (t == nullptr) vyr::fatal("binit: %r");
    memcpy(t, s, n);
    return t;
}

// The font path to load: the argument, else $font, else the default under
// $vyr, or under datadir when $vyr is not set (*indatadir says so). Null
// (after a report) when there is none.
char *fontpath(const char *arg, bool *indatadir) {
    *indatadir = false;
    if (arg != nullptr) return strcopy(arg);
    if (char *font = vyr::getenv("font")) return font;
    char *root = vyr::getenv("vyr");
    if (root == nullptr) {
        *indatadir = true;
        root = strcopy(datadir);
    }
    char buf[PATHBUF];
    int n = vyr::snprint(buf, sizeof buf, "%s/%s", root, fontfile);
    vyr::free(root);
    if (n >= (int)sizeof buf) {
        vyr::werrstr("the font path would need %d bytes of %d", n + 1, PATHBUF);
        libgerror(*indatadir ? "binit: data directory too long" : "binit: $vyr too long");
        return nullptr;
    }
    return strcopy(buf);
}

// The font failure text; a path too long for it is cut visibly, with the
// cut marked.
void fontfailed(const char *path, bool indatadir) {
    char buf[PATHBUF];
    // Without $vyr the user learns where the font was looked for.
    int n = indatadir ? vyr::snprint(buf, sizeof buf, datadirfailed, datadir, fontfile)
                      : vyr::snprint(buf, sizeof buf, "binit font load: font=%s", path);
    if (n >= (int)sizeof buf) memcpy(buf + sizeof buf - sizeof cutmark, cutmark, sizeof cutmark);
    libgerror(buf);
}

// screen's pixels for r, changed under evlock (econv compares refreshes with
// screen's rectangle); false, with screen left empty, when there is no memory.
bool allocscreen(Rect r, int ldepth) {
    Scrhold hold;
    vyr::qlock(&evlock);
    bool ok = ballocinto(&screen, r, ldepth) != nullptr;
    if (!ok) {
        // Nothing to copy or to draw into: every later copy finds no area.
        bdatafree(&screen);
        screen = Bitmap{};
        screen.ldepth = ldepth;
    }
    vyr::qunlock(&evlock);
    return ok;
}

} // namespace

const char *datadir = VY_DATADIR;
void (*onreshape)(Rect r);

void libgerror(const char *msg) {
    if (errorfn != nullptr) {
        errorfn(msg);
        return;
    }
    char err[vyr::ERRMAX] = "";
    vyr::errstr(err);
    vyr::fprint(2, "libg: %s: %s\n", msg, err);
    scrlockdrop();
    vyr::exits(msg);
}

void binit(void (*errfn)(const char *msg), const char *font, const char *label) {
    // The copies of the program's thread reach the screen at each flush.
    GdiSetBatchLimit(BATCHCOPIES);
    vyr::fmtinstall('P', Pconv);
    vyr::fmtinstall('R', Rconv);
    bblitinit();
    errorfn = errfn;

    // A continued start-up (the callback returned) goes on without a font.
    bool indatadir;
    char *path = fontpath(font, &indatadir);
    if (path != nullptr)
        for (char *p = path; *p != 0; p++)
            if (*p == '\\') *p = '/';

    Rect r;
    wininit(&evrfd, &r, colortable);
    r = Rect{}; // the display's size is not the screen's
    scrxlateinit();

    scrwin = wincreate(&r, label != nullptr ? label : vyr::getargv0());
    if (scrwin < 0) libgerror("binit: could not create window");

    if (path != nullptr) {
        mainfont = fontload(path);
        if (mainfont == nullptr) fontfailed(path, indatadir);
        vyr::free(path);
    }

    // Zero-filled: all white, and dirtyr is the whole rectangle.
    if (!allocscreen(r, 1)) libgerror("could not allocate screen bitmap");
    vyr::atexit(screxitflush);
    scrflush();
}

void scrreshape() {
    // The exit flush must never find the pixels freed and not yet replaced.
    Scrhold hold;
    Rect r;
    if (!winreshape(scrwin, &r)) {
        libgerror("_reshape failed");
        return;
    }
    bdatafree(&screen); // the rectangle stays until the new one is in place
    if (!allocscreen(r, screen.ldepth)) libgerror("could not allocate screen bitmap");
}

void screxitflush() {
    // From here to the end the program's thread changes screen no more: a
    // thread that ends the program keeps the lock it took.
    if (!vyr::holdqlock(&scrlock)) vyr::qlock(&scrlock);
    scrflush();
}

void scrnoexitflush() {
    vyr::atexitdont(screxitflush);
}

Rect scrrect(Rect *r) {
    if (r != nullptr) *r = screen.r;
    return screen.r;
}

} // namespace libg
