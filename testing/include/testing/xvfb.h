// A virtual X server of a test's own, on a display number the server picks
// itself (so tests running side by side never share one), and what tests do
// on it: run X tools (xdotool, xclip, xwd) and take screenshots.
#pragma once

#include "testing/run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vytest {

// The full path of a program on PATH, or "" when there is none.
std::string which(const std::string &name);

// The server ends with the object, or with the test's process at the
// latest: a test whose own threads talk to the server (through the display
// desktop) keeps it for the whole process and never destroys it.
class Xvfb {
  public:
    // Starts the server with one screen of that size at 24 bits, and these
    // arguments besides (as "-extension", "MIT-SHM" to leave an extension
    // out); ok() tells whether it runs, why() why not. Start it from the
    // main thread.
    explicit Xvfb(int width = 1024, int height = 768, std::vector<std::string> extra = {});
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    bool ok() const { return !name.empty(); }
    const std::string &why() const { return reason; }
    const std::string &display() const { return name; } // ":N"
    // Runs a program found on PATH with DISPLAY set to this server.
    Result run(std::vector<std::string> argv, const std::string &in = "") const;

  private:
    int pid = -1;
    std::string name, reason;
};

// A Wayland compositor of a test's own: weston, shown as one window of its
// own on an X server, its socket of its own in a runtime directory of its
// own, so that its clients reach it with DISPLAY unset. It and the programs
// it starts end with the object; like the server, start it from the main
// thread.
class Weston {
  public:
    // An output of that size, at the X server's top-left corner.
    Weston(const Xvfb &x, int width, int height);
    ~Weston();
    Weston(const Weston &) = delete;
    Weston &operator=(const Weston &) = delete;
    bool ok() const { return pid > 0; }
    const std::string &why() const { return reason; }
    // What a client's environment needs (XDG_RUNTIME_DIR, WAYLAND_DISPLAY),
    // and what it must not have (DISPLAY, or it would go to X).
    std::vector<std::string> env() const;
    std::vector<std::string> unset() const { return {"DISPLAY"}; }

  private:
    int pid = -1;
    std::string dir, socket, reason;
};

// A screenshot: 0x00RRGGBB per pixel, rows top-down.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

// The whole screen, through xwd; false with *why set when that fails.
bool screenshot(const Xvfb &x, Shot *shot, std::string *why);

// Asks the top-level window of that title to close, as a window manager's
// close button does (WM_DELETE_WINDOW); false when there is no such window.
bool closewindow(const Xvfb &x, const std::string &title);

} // namespace vytest
