// The description of the C library's local zone, in the text readzone reads,
// taken by probing local time: the standard and daylight names and offsets,
// then the daylight periods from the start of the year on, in standard local
// time. zonedesc prints it; the clock reads it when "timezone" is not set.
#include "zone.h"

#include "vyr/vyr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace purrdial {

namespace {

enum {
    STEP = 6 * 3600, // zones do not switch twice within this
    // pairs that leave room for the 0 that ends the list
    MAXPERIODS = (NDSTTIMES - 1) / 2,
};

// The list's end. The blank after the 0 keeps the text readable when a shell's
// $(...) has taken the newline away: a number must be followed by a separator.
const char LISTEND[] = "0 \n";

const char LOCALTIME[] = "/etc/localtime";
const char ZONEDIR[] = "/usr/share/zoneinfo";

struct Local {
    bool dst;
    long off;
    std::string name;
};

// The C library reads the zone from the file TZ names, or /etc/localtime,
// and would wait for ever on a FIFO (or read a device) there. A zone file
// that is not a regular file is an unreadable zone: the library's own
// answer for that, Greenwich with no name, is given without opening it.
bool unfit;

bool zonefileunfit() {
    const char *tz = getenv("TZ");
    std::string path = LOCALTIME;
    if (tz != nullptr) {
        if (*tz == ':') tz++;
        if (*tz == 0) return false; // Greenwich, no file
        const char *dir = getenv("TZDIR");
        path = *tz == '/' ? std::string(tz)
                          : std::string(dir != nullptr && *dir != 0 ? dir : ZONEDIR) + "/" + tz;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool leap(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// 1 January of the year, 00:00 Greenwich, in seconds since 1970; and the
// year at t. Counted here: every time conversion of the C library reads the
// zone first.
long jan1gmt(int year) {
    long days = 0;
    for (int y = 1970; y < year; y++) days += leap(y) ? 366 : 365;
    for (int y = year; y < 1970; y++) days -= leap(y) ? 366 : 365;
    return days * 86400;
}

int gmtyear(long t) {
    int y = 1970;
    while (jan1gmt(y + 1) <= t) y++;
    while (jan1gmt(y) > t) y--;
    return y;
}

Local probe(long t) {
    if (unfit) return {false, 0, ""};
    time_t tt = t;
    struct tm tm;
    if (localtime_r(&tt, &tm) == nullptr) return {false, 0, "GMT"};
    return {tm.tm_isdst > 0, tm.tm_gmtoff, tm.tm_zone ? tm.tm_zone : ""};
}

// The first instant in (lo, hi] whose daylight flag differs from lo's.
long transition(long lo, long hi) {
    bool from = probe(lo).dst;
    while (hi - lo > 1) {
        long mid = lo + (hi - lo) / 2;
        if (probe(mid).dst == from)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

bool isnamechar(char c) {
    return c > ' ' && c < 0x7f;
}

// The description holds three-character names. A longer abbreviation keeps
// its first three characters (CEST becomes CES, AEST AES); a shorter one, or
// one with blanks or odd bytes, becomes the offset in hours, as "+09".
std::string name3(const std::string &abbr, long off) {
    if (abbr.size() >= 3 && isnamechar(abbr[0]) && isnamechar(abbr[1]) && isnamechar(abbr[2]))
        return abbr.substr(0, 3);
    long h = labs(off) / 3600 % 100;
    return {off < 0 ? '-' : '+', char('0' + h / 10), char('0' + h % 10)};
}

long clip(long v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v;
}

} // namespace

int localzone(char out[ZONEWORK], int year) {
    unfit = zonefileunfit();
    if (!unfit) tzset();
    if (year == 0) {
        time_t now = vyr::time(nullptr);
        struct tm tm;
        year = unfit ? gmtyear(now) : localtime_r(&now, &tm) ? tm.tm_year + 1900 : 1970;
    }
    if (year < ZONEMINYEAR) year = ZONEMINYEAR;
    if (year > ZONEMAXYEAR) year = ZONEMAXYEAR;
    long yearstart = jan1gmt(year);
    yearstart -= probe(yearstart).off;

    // Daylight periods from a year before, so that one in force on
    // 1 January keeps its real start, to past the last 32-bit second.
    std::vector<std::pair<long, long>> periods;
    long from = yearstart - 366L * 86400, to = (long)INT32_MAX + 86400;
    bool dst = probe(from).dst;
    long start = from;
    for (long t = from + STEP; t < to; t += STEP) {
        if (probe(t).dst == dst) continue;
        long at = transition(t - STEP, t);
        if (dst)
            periods.push_back({start, at});
        else
            start = at;
        dst = !dst;
    }
    if (dst) periods.push_back({start, to});

    // Names and offsets as of the year's first standard and daylight times.
    Local std = probe(yearstart), day = std;
    bool havestd = !std.dst, haveday = std.dst;
    for (auto &p : periods) {
        if (p.second <= yearstart) continue;
        if (!haveday) day = probe(p.first > yearstart ? p.first : yearstart), haveday = true;
        if (!havestd && p.second < to) std = probe(p.second), havestd = true;
    }
    if (!havestd) { // daylight all along: describe it as standard time
        std = day;
        periods.clear();
    }
    if (!haveday) day = std;
    std::string stdname = name3(std.name, std.off), dayname = name3(day.name, day.off);
    if (dayname == stdname && day.off != std.off) dayname = name3("", day.off);

    // readzone keeps ZONEWORK - 1 bytes: the periods that fit before the end.
    const int room = ZONEWORK - 1 - (int)strlen(LISTEND);
    int n = vyr::snprint(out, ZONEWORK, "%s %ld %s %ld\n", stdname.c_str(), std.off,
                         dayname.c_str(), day.off);
    int npairs = 0;
    for (auto &p : periods) {
        if (p.second <= yearstart) continue;
        long a = clip(p.first + std.off), b = clip(p.second + std.off);
        if (a >= INT32_MAX || npairs == MAXPERIODS) break;
        char line[32];
        int len = vyr::snprint(line, sizeof line, "%ld %ld\n", a, b);
        if (n + len > room) break;
        memcpy(out + n, line, len);
        n += len;
        npairs++;
    }
    memcpy(out + n, LISTEND, sizeof LISTEND);
    return n + (int)strlen(LISTEND);
}

} // namespace purrdial
