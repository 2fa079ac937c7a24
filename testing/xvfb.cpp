/*
 * Runs private display servers for tests and looks at what they show. The Xvfb constructor forks a
 * server and waits for the display number it picks; Weston then runs as a client of that display,
 * with its socket in a temporary directory. A constructor that fails leaves a reason and no
 * running child, and the destructors end and reap what was started. A screenshot is taken by
 * running xwd against the display and decoding its dump, while closing a window goes through Xlib
 * directly.
 */
#include "testing/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace vytest {

namespace {

enum {
    STARTSECONDS = 10, // for the server to say which display it took
    DISPLAYFD = 3,     // where it says so
};

// The caller makes sure that off + 4 bytes are there. The casts through uint8_t keep a byte of
// 0x80 or more from being sign-extended over the higher ones.
uint32_t be32(const std::string &s, size_t off) {
    return (uint32_t)(uint8_t)s[off] << 24 | (uint32_t)(uint8_t)s[off + 1] << 16 |
           (uint32_t)(uint8_t)s[off + 2] << 8 | (uint8_t)s[off + 3];
}

// The value of a mask's bits, scaled to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
    // __builtin_ctz is undefined for 0, and max would be a zero divisor.
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    // With mask 0xf800 and pixel 0x8000 the shift is 11, v is 16 and max is 31, giving 16 * 255 /
    // 31 = 131; a full 31 gives 255.
    uint32_t v = (pixel & mask) >> shift, max = mask >> shift;
    return v * 255 / max;
}

} // namespace

std::string which(const std::string &name) {
    const char *path = getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = p.find(':', start);
        std::string dir =
            p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then
        // /b.
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

Xvfb::Xvfb(int width, int height, std::vector<std::string> extra) {
    std::string server = which("Xvfb");
    if (server.empty()) {
        reason = "Xvfb is not installed";
        return;
    }
    int fd[2];
    // Close-on-exec keeps a program started meanwhile by another thread from holding the write end
    // open, which would hide the server's death from the read below.
    if (pipe2(fd, O_CLOEXEC) < 0) {
        reason = "pipe";
        return;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fdarg = std::to_string(DISPLAYFD);
    // Made before the fork: a child of a process with threads must not
    // allocate.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdarg, "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    // These pointers lead into the strings of args, so args must not change from here to the exec.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // Its own process group, so that interrupts raised by tests never
        // reach it; gone when the test is, however the test ends; nothing of
        // the test's open but the descriptor it answers on.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal will come; the changed
        // parent pid shows it.
        if (getppid() != parent) _exit(0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(fd[1], DISPLAYFD);
        close_range(DISPLAYFD + 1, ~0U, 0);
        execv(server.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's own write end open, read would never see end of file when the server exits
    // early, as it does with 127 when execv fails.
    close(fd[1]);
    if (pid < 0) {
        close(fd[0]);
        reason = "fork";
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string got;
    struct pollfd pf = {fd[0], POLLIN, 0};
    // The number may arrive in pieces, so only the newline ends it. The limit holds for each poll,
    // not for the whole loop.
    while (got.find('\n') == std::string::npos && poll(&pf, 1, STARTSECONDS * 1000) == 1) {
        char buf[32];
        ssize_t n = read(fd[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
    }
    close(fd[0]);
    if (got.find('\n') == std::string::npos) {
        reason = "Xvfb did not start";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // Already reaped: the destructor must not signal a pid that the system may have given to
        // another process.
        pid = -1;
        return;
    }
    // An answer of "99" and a newline becomes ":99".
    name = ":" + got.substr(0, got.find('\n'));
}

Xvfb::~Xvfb() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

Result Xvfb::run(std::vector<std::string> argv, const std::string &in) const {
    Run r;
    // Looked up before argv is moved from; at() throws std::out_of_range when argv is empty.
    r.path = which(argv.at(0));
    if (r.path.empty()) {
        Result res;
        res.err = argv[0] + ": not installed";
        return res;
    }
    r.argv = std::move(argv);
    r.in = in;
    r.env = {"DISPLAY=" + name};
    // A toolkit that prefers Wayland would otherwise open its window on the desktop of whoever
    // runs the tests.
    r.unset = {"WAYLAND_DISPLAY"};
    r.timeout = 30;
    return vytest::run(r);
}

Weston::Weston(const Xvfb &x, int width, int height) {
    std::string path = which("weston");
    if (path.empty()) {
        reason = "weston is not installed";
        return;
    }
    if (!x.ok()) {
        reason = x.why();
        return;
    }
    char tmpl[] = "/tmp/vyweston.XXXXXX"; // mkdtemp makes it 0700, as it must be
    if (mkdtemp(tmpl) == nullptr) {
        reason = "mkdtemp";
        return;
    }
    // Set only once the directory exists, since the destructor removes whatever dir names.
    dir = tmpl;
    socket = "vytest-wayland";
    std::string log = dir + "/weston.log";
    std::vector<std::string> args = {"weston",
                                     "--backend=x11-backend.so",
                                     "--socket=" + socket,
                                     "--width=" + std::to_string(width),
                                     "--height=" + std::to_string(height),
                                     "--use-pixman",
                                     "--idle-time=0", // never blanks the screen
                                     "--no-config",
                                     "--log=" + log};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's environment but for where the displays are.
    std::vector<std::string> vars = {"DISPLAY=" + x.display(), "XDG_RUNTIME_DIR=" + dir};
    for (char **e = environ; *e != nullptr; e++) {
        std::string v = *e;
        // The old entries are left out because execve keeps duplicates, and which of two a program
        // then sees depends on how it looks.
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            v.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            vars.push_back(v);
    }
    std::vector<char *> envp;
    for (std::string &v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A group of its own with the programs it starts (its shell, its
        // keyboard), so that all of them end together.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close_range(3, ~0U, 0);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        reason = "fork";
        return;
    }
    // Done on both sides of the fork, so the group exists whichever process runs first and
    // kill(-pid) has a target.
    setpgid(pid, pid);
    // It takes clients once its socket is there; those that come before it
    // runs are answered when it does.
    std::string sock = dir + "/" + socket;
    struct stat st;
    for (int waited = 0; stat(sock.c_str(), &st) != 0; waited += 50) {
        int status;
        // Counts sleeps of 50 ms, so 200 of them make the 10 s. An early exit is noticed and
        // reaped here, and the second waitpid then fails at once.
        if (waited >= STARTSECONDS * 1000 || waitpid(pid, &status, WNOHANG) == pid) {
            reason = "weston did not start: " + readfile(log);
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        usleep(50000);
    }
}

Weston::~Weston() {
    if (pid > 0) {
        // The minus addresses the whole group, whose id is weston's pid.
        kill(-pid, SIGTERM);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // What it started goes with it: their connection is gone.
        kill(-pid, SIGKILL);
    }
    // Comes after weston is reaped, and also clears up when the constructor failed after making
    // the directory.
    if (!dir.empty()) std::filesystem::remove_all(dir);
}

std::vector<std::string> Weston::env() const {
    // Both are needed: the socket's name is relative, and a client looks for it in
    // XDG_RUNTIME_DIR.
    return {"XDG_RUNTIME_DIR=" + dir, "WAYLAND_DISPLAY=" + socket};
}

bool screenshot(const Xvfb &x, Shot *shot, std::string *why) {
    Result r = x.run({"xwd", "-root", "-silent"});
    const std::string &d = r.out;
    // The 25 fields of 4 bytes take 100, so the be32 calls below stay inside the data.
    if (r.code != 0 || d.size() < 100) {
        *why = "xwd failed: " + r.err;
        return false;
    }
    // The header: 25 big-endian 32-bit fields, the window name, the colour map.
    uint32_t hsize = be32(d, 0), format = be32(d, 8), w = be32(d, 16), h = be32(d, 20);
    uint32_t order = be32(d, 28), bpp = be32(d, 44), bpl = be32(d, 48);
    uint32_t red = be32(d, 56), green = be32(d, 60), blue = be32(d, 64), ncolors = be32(d, 76);
    // Each colour map entry takes 12 bytes: a header of 107 with 256 colours puts the pixels at
    // 107 + 3072 = 3179.
    size_t off = hsize + (size_t)ncolors * 12;
    // Format 2 is ZPixmap, whole pixels one after another. The size test covers every row, and the
    // size_t cast keeps the product from wrapping at 32 bits.
    if (format != 2 || (bpp != 32 && bpp != 24) || d.size() < off + (size_t)bpl * h) {
        *why = "xwd: an image this helper does not read";
        return false;
    }
    shot->width = w;
    shot->height = h;
    shot->rgb.assign((size_t)w * h, 0);
    int bytes = bpp / 8;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t xx = 0; xx < w; xx++) {
            // Rows lie bpl bytes apart, which may be more than w * bytes because of padding.
            const uint8_t *p = (const uint8_t *)d.data() + off + (size_t)y * bpl + xx * bytes;
            uint32_t v = 0;
            for (int k = 0; k < bytes; k++)
                v |= (uint32_t)p[k] << (order == 0 ? 8 * k : 8 * (bytes - 1 - k));
            // Order 0 puts the lowest byte first: bytes 11 22 33 make 0x332211, otherwise
            // 0x112233. The result is stored as 0xRRGGBB whatever the masks were.
            shot->rgb[(size_t)y * w + xx] =
                channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
        }
    return true;
}

// Asks the window to close as a window manager would, instead of destroying it. True means that a
// window was found and the message sent, not that the window has gone.
bool closewindow(const Xvfb &x, const std::string &title) {
    Display *d = XOpenDisplay(x.display().c_str());
    if (d == nullptr) return false;
    Window root = DefaultRootWindow(d), parent, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &kids, &n))
        for (unsigned i = 0; i < n && found == 0; i++) {
            char *name = nullptr;
            // Only direct children of the root are looked at, and the first with exactly this
            // title is taken. A window without a name leaves name null.
            if (XFetchName(d, kids[i], &name) && name != nullptr && title == name) found = kids[i];
            if (name != nullptr) XFree(name);
        }
    if (kids != nullptr) XFree(kids);
    if (found != 0) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = found;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(d, found, False, NoEventMask, &e);
        XFlush(d);
    }
    XCloseDisplay(d);
    return found != 0;
}

} // namespace vytest
