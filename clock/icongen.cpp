// icongen: the clock's icon, made by the build from the clock's own
// drawing: the cat body, the middle pose of the tail and eyes and the hands
// at ten past ten, drawn as the program draws them, then cut out of the
// white around the cat and scaled down into squares. Writes the icon theme's
// PNG files and the program's icon resource.
// usage: icongen outdir
//   outdir/icons/hicolor/NxN/apps/purrdial.png for each size
//   outdir/iconres.cpp, the window's icon (the resource "icon")
#include "clock.h"
#include "png.h"

#include "libg/draw/screen.h"
#include "startup/startup.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using libg::Point;
using libg::Rect;
using libg::screen;
using namespace purrdial;

const int sizes[] = {48, 128, 256};
enum {
    WINDOWICON = 128, // the size of the window's icon
    SHOWNHOUR = 10,
    SHOWNMIN = 10,
    MIDPOSE = NPOSE / 2, // tail hanging, eyes straight ahead
};
constexpr double MARGIN = 1.0 / 24; // of the icon's side, left free all round

// The cat's picture: per pixel of the cat area, opaque or not and black or
// white.
struct Picture {
    int w = CATWIDTH, h = CATHEIGHT;
    std::vector<bool> opaque, black;
};

// The clock as the program shows it, on a screen of the cat's size.
Picture draw() {
    libg::bblitinit();
    libg::dirtyalways = 1; // one changed rectangle, sent nowhere
    Rect r = libg::rectmake(0, 0, CATWIDTH, CATHEIGHT);
    if (libg::ballocinto(&screen, r, 1) == nullptr) vyr::fatal("screen: %r");
    catorigin = r.min;
    catbody = clockballoc(r, 0);
    libg::bloadrows(catbody, 0, CATHEIGHT, catpicture);
    libg::bblit(&screen, catorigin, catbody, catbody->r, libg::OPCOPY);
    drawhands(SHOWNHOUR, SHOWNMIN);
    double phi = (int)MIDPOSE * std::numbers::pi / (NPOSE - 1);
    libg::Bitmap *tail = tailframe(phi), *eyes = eyeframe(phi);
    libg::bblit(&screen, TAILPLACE, tail, tail->r, libg::OPCOPY);
    libg::bblit(&screen, EYEPLACE, eyes, eyes->r, libg::OPCOPY);

    Picture p;
    p.opaque.assign(p.w * p.h, true);
    p.black.assign(p.w * p.h, false);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) p.black[y * p.w + x] = libg::bpixel(&screen, x, y) != 0;
    return p;
}

// The white around the cat, reached from the edges without crossing black,
// becomes transparent; the white of the face and the eyes stays.
void cutout(Picture *p) {
    std::vector<int> todo;
    auto reach = [&](int x, int y) {
        int i = y * p->w + x;
        if (p->black[i] || !p->opaque[i]) return;
        p->opaque[i] = false;
        todo.push_back(i);
    };
    for (int x = 0; x < p->w; x++) reach(x, 0), reach(x, p->h - 1);
    for (int y = 0; y < p->h; y++) reach(0, y), reach(p->w - 1, y);
    while (!todo.empty()) {
        int i = todo.back(), x = i % p->w, y = i / p->w;
        todo.pop_back();
        if (x > 0) reach(x - 1, y);
        if (x + 1 < p->w) reach(x + 1, y);
        if (y > 0) reach(x, y - 1);
        if (y + 1 < p->h) reach(x, y + 1);
    }
}

// How much of [a, b) lies in [i, i + 1).
double overlap(double a, double b, int i) {
    double lo = std::max(a, (double)i), hi = std::min(b, (double)i + 1);
    return hi > lo ? hi - lo : 0;
}

// The opaque part of the picture, centred in a square of n by n pixels with
// the margin left free; each pixel takes the share of the picture it covers,
// its alpha from the opaque part and its grey from that part's colour.
std::vector<uint32_t> scale(const Picture &p, int n) {
    int x0 = p.w, y0 = p.h, x1 = 0, y1 = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            if (p.opaque[y * p.w + x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    double side = std::max(x1 - x0, y1 - y0) / (1 - 2 * MARGIN); // in picture pixels
    double left = (x0 + x1 - side) / 2, top = (y0 + y1 - side) / 2, step = side / n;

    std::vector<uint32_t> out((size_t)n * n);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            double ax = left + i * step, bx = ax + step, ay = top + j * step, by = ay + step;
            double cover = 0, white = 0;
            for (int y = std::max(0, (int)std::floor(ay)); y < std::min(p.h, (int)std::ceil(by));
                 y++)
                for (int x = std::max(0, (int)std::floor(ax));
                     x < std::min(p.w, (int)std::ceil(bx)); x++) {
                    if (!p.opaque[y * p.w + x]) continue;
                    double a = overlap(ax, bx, x) * overlap(ay, by, y);
                    cover += a;
                    if (!p.black[y * p.w + x]) white += a;
                }
            uint32_t alpha = (uint32_t)std::lround(255 * cover / (step * step));
            uint32_t grey = cover > 0 ? (uint32_t)std::lround(255 * white / cover) : 0;
            out[(size_t)j * n + i] =
                (alpha > 255 ? 255 : alpha) << 24 | grey << 16 | grey << 8 | grey;
        }
    return out;
}

bool writefile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        fclose(f) != 0) {
        perror(path.c_str());
        remove(path.c_str());
        return false;
    }
    return true;
}

// mkdir -p
void makedirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

std::string resource(const std::vector<uint32_t> &px, int n) {
    std::string s = "// Generated by icongen from the clock's drawing.\n"
                    "#include \"win32/user.h\"\n\n"
                    "namespace {\n\n"
                    "const uint32_t icon[] = {\n";
    for (size_t i = 0; i < px.size(); i++) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%08x,", i % 8 == 0 ? "    " : " ", px[i]);
        s += hex;
        if (i % 8 == 7) s += "\n";
    }
    s += "};\n\n} // namespace\n\n"
         "const Win32resource win32_resources[] = {\n"
         "    {\"icon\", " +
         std::to_string(n) + ", " + std::to_string(n) +
         ", icon},\n"
         "    {nullptr, 0, 0, nullptr},\n"
         "};\n";
    return s;
}

} // namespace

namespace icongen {

int main(int argc, char **argv) {
    if (argc != 2) {
        vyr::fprint(2, "usage: icongen outdir\n");
        vyr::exits("usage");
    }
    std::string out = argv[1];
    Picture p = draw();
    cutout(&p);
    for (int n : sizes) {
        std::vector<uint32_t> px = scale(p, n);
        std::string dir =
            out + "/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps";
        makedirs(dir);
        std::string png = pngencode(n, n, px.data());
        if (png.empty() || !writefile(dir + "/purrdial.png", png)) vyr::exits("write");
        if (n == WINDOWICON && !writefile(out + "/iconres.cpp", resource(px, n)))
            vyr::exits("write");
    }
    vyr::exits(nullptr);
}

} // namespace icongen

VY_PROGRAM(icongen::main)
