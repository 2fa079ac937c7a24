// The window thread: it owns every window, runs the message loop and makes
// the windows other threads ask for; and the window table's rectangles.
#include "win.h"

#include "evrecord.h"
#include "startup/text16.h"
#include "startup/wrap.h"

#include <algorithm>
#include <cstdarg>

namespace libg {

// Runs every window on one thread and lets other threads reach it by message. wininit starts that
// thread and waits for its ready byte, after which msgwin exists to receive requests. wincreate
// sends a Winreq to msgwin and blocks until winnew has made the window, entered it in wintab and
// filled in the rectangle. winreshape later takes a fresh rectangle for a window that has moved.
// The table is changed under winlock, and fatal errors that may occur with it held go through
// winlockfatal.
HWND msgwin;
HINSTANCE winmodule;
int32_t displayw, displayh;
int evwfd = -1;
HCURSOR arrowcursor;
Cursor cursorimage;
HCURSOR installedcursor;

namespace {

// The next id to give out, counted up from 0 under winlock and never reused, so -1 is free to mean
// failure.
int32_t nextwinid;

enum {
    TITLELEN = 200, // 16-bit characters of a title, its 0 included
};

const Char16 classname[] = u"vyrgraphics";
const Char16 deftitle[] = u"vyr window";
const Char16 iconname[] = u"icon";

void threadmain(void *ct) {
    winthread((uint8_t(*)[3])ct);
}

// Makes the window without WS_VISIBLE, so winnew can measure and resize it before it is seen. Null
// on failure, with the reason still to be fetched by winerrstr.
HWND mkwindow(const Char16 *title) {
    return createwindowex(0, classname, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, winmodule, nullptr);
}

} // namespace

// The message is formatted before the lock goes, while arguments taken from the table still hold;
// it then passes through "%s" so that a percent sign in it is not read as a format.
void winlockfatal(const char *fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vyr::vsnprint(buf, sizeof buf, fmt, args);
    va_end(args);
    if (vyr::holdqlock(&winlock)) vyr::qunlock(&winlock);
    vyr::fatal("%s", buf);
}

int wininit(int *fdp, Rect *rp, uint8_t ct[256][3]) {
    int fd[2];
    if (vyr::pipe(fd) < 0) vyr::fatal("wininit: could not create pipe");
    // Set before the thread starts, since winthread writes its ready byte here.
    evwfd = fd[1];
    *fdp = fd[0];
    if (vyr::thread(threadmain, ct) < 0)
        vyr::fatal("wininit: could not start the window thread: %r");
    uint8_t ready;
    // Blocks until msgwin exists. It also takes the ready byte out of the pipe, so the reader of
    // fdp sees event records only.
    if (vyr::read(fd[0], &ready, 1) < 1) vyr::fatal("wininit: bad read on event pipe");
    displayw = GetSystemMetrics(SM_CXSCREEN);
    displayh = GetSystemMetrics(SM_CYSCREEN);
    if (rp != nullptr) *rp = rectmake(0, 0, displayw, displayh);
    return fd[0];
}

void winthread(uint8_t ct[256][3]) {
    winmodule = getmodulehandle(nullptr);
    palette = mkpalette(ct);
    dibinit();
    arrowcursor = loadcursor(nullptr, IDC_ARROW);
    HICON icon = loadicon(winmodule, iconname);
    if (icon == nullptr) icon = loadicon(nullptr, IDI_APPLICATION);
    WNDCLASSW wc{0,         winproc,  0,           0,
                 winmodule, icon,     arrowcursor, (HBRUSH)GetStockObject(WHITE_BRUSH),
                 nullptr,   classname};
    registerclass(&wc);
    msgwin = mkwindow(deftitle);
    if (msgwin == nullptr) {
        // The reason (no display, most likely) is worth more than the name.
        winerrstr();
        vyr::fatal("wininit: %r");
    }
    ShowWindow(msgwin, SW_HIDE);
    uint8_t ready = EVREADYBYTE;
    vyr::write(evwfd, &ready, 1);
    MSG msg;
    BOOL r;
    // getmessage gives 0 for WM_QUIT, which ends the program with status 0, and a negative value
    // for an error.
    while ((r = getmessage(&msg, nullptr, 0, 0)) != 0) {
        // A failing message source would only fail again.
        if (r < 0) {
            winerrstr();
            vyr::fatal("winthread: GetMessage: %r");
        }
        TranslateMessage(&msg);
        dispatchmessage(&msg);
    }
    ExitProcess(0);
}

int wincreate(Rect *r, const char *label) {
    Winreq req{*r, label, {}};
    // The send returns only once the request is answered, so req can live on this stack. On
    // failure winnew leaves req.r alone and *r keeps its value.
    int id = (int)sendmessage(msgwin, WM_WINNEW, 0, (LPARAM)&req);
    *r = req.r;
    if (id < 0) vyr::werrstr("%s", req.err);
    return id;
}

int winnew(Winreq *req) {
    Char16 title[TITLELEN];
    if (req->label != nullptr)
        utftowide(title, TITLELEN, req->label);
    else
        widecpy(title, deftitle);
    HWND hwnd = mkwindow(title);
    if (hwnd == nullptr) {
        winerrstr();
        vyr::snprint(req->err, sizeof req->err, "%r");
        return -1;
    }
    if (scrzoom > 1) {
        // The system's size for it, that many times over, the frame as it
        // is, but no larger than the work area and moved into it whole; the
        // zoom the largest up to the one asked for at which what the program
        // needs fits there.
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        RECT c{}, wa{};
        GetWindowPlacement(hwnd, &wp);
        GetClientRect(hwnd, &c);
        const RECT &n = wp.rcNormalPosition;
        int32_t fw = (n.right - n.left) - c.right, fh = (n.bottom - n.top) - c.bottom;
        bool known = SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0) && wa.right > wa.left &&
                     wa.bottom > wa.top;
        int32_t waw = wa.right - wa.left, wah = wa.bottom - wa.top;
        // With a frame of 8 by 28, a need of 400 by 300 and a work area of 1024 by 768, zoom 3
        // wants a width of 1208 and is refused; zoom 2 wants 808 by 628 and stays. This lowers
        // scrzoom itself, not a copy.
        while (known && scrzoom > 1 &&
               (fw + scrneed.x * scrzoom > waw || fh + scrneed.y * scrzoom > wah))
            scrzoom--;
        int32_t w = fw + c.right * scrzoom, h = fh + c.bottom * scrzoom, x = n.left, y = n.top;
        if (known) {
            w = std::min(w, waw);
            h = std::min(h, wah);
            x = std::max(wa.left, std::min(x, wa.right - w));
            y = std::max(wa.top, std::min(y, wa.bottom - h));
        }
        if (scrzoom > 1) MoveWindow(hwnd, x, y, w, h, FALSE);
    }
    vyr::qlock(&winlock);
    Win *w = (Win *)vyr::mallocz(sizeof(Win), 1);
    Win **tab = (Win **)vyr::realloc(wintab, (nwintab + 1) * sizeof(Win *));
    if (w == nullptr || tab == nullptr) winlockfatal("winnew: out of memory");
    wintab = tab;
    w->id = nextwinid++;
    // Shifts the entries up one place so that the newest window is first.
    vyr::memmove(wintab + 1, wintab, nwintab * sizeof(Win *));
    wintab[0] = w;
    nwintab++;
    w->hwnd = hwnd;
    w->r = winrect(w);
    req->r = w->r;
    int id = w->id;
    // Released before ShowWindow, which runs winproc on this thread before it returns; by then the
    // window is in the table.
    vyr::qunlock(&winlock);
    // Showing activates it; the activation sets mstate.
    ShowWindow(hwnd, SW_SHOW);
    return id;
}

Rect winrect(Win *w) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(w->hwnd, &wp)) winlockfatal("winrect: GetWindowPlacement");
    switch (wp.showCmd) {
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED: {
        POINT o{0, 0};
        RECT c{};
        ClientToScreen(w->hwnd, &o);
        GetClientRect(w->hwnd, &c);
        return zoomrect(rectmake(o.x, o.y, o.x + (c.right - c.left), o.y + (c.bottom - c.top)));
    }
    // A minimised window has no useful client area, so this gives the restored outer rectangle,
    // frame included.
    case SW_SHOWMINIMIZED: {
        const RECT &n = wp.rcNormalPosition;
        return zoomrect(rectmake(n.left, n.top, n.right, n.bottom));
    }
    }
    winlockfatal("winrect: unkown showCmd: %d", (int)wp.showCmd);
}

// Returns 1 with the current rectangle, or 0 for an unknown id, when *out is untouched and no lock
// is held. Clearing moved and storing r under one lock keeps them in step; until then paints of a
// moved window give no refresh records.
int winreshape(int id, Rect *out) {
    Win *w = winlockid(id);
    if (w == nullptr) return 0;
    w->moved = 0;
    w->r = winrect(w);
    *out = w->r;
    vyr::qunlock(&winlock);
    return 1;
}

// Puts the system's text for the last error where %r finds it, so call it straight after the
// failing call.
void winerrstr() {
    char buf[vyr::ERRMAX];
    winerrtext(buf, sizeof buf);
    vyr::errstr(buf);
}

} // namespace libg
