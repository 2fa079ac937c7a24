// Local time from a zone description: reading the description, breaking
// seconds down, and the fixed-width date text.
#include "zone.h"

#include "vyr/vyr.h"

#include <cstring>

namespace purrdial {

ZoneRule zonerule;

namespace {

enum {
    DAYSECS = 86400,
    // A multiple of 7, plus 4 because 1 January 1970 was a Thursday; large
    // enough to keep the day of the week non-negative back to the 1900s.
    WDAYBIAS = 7340036,
};

const char DEFAULTZONE[] = "GMT";
const char REFUSED[] = "purrdial: timezone: not a zone description, showing GMT\n";
const int monthlen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char daynames[] = "SunMonTueWedThuFriSat";
const char monthnames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char timetemplate[TIMETEXTLEN] = "Thu Jan 01 00:00:00 GMT 1970\n";

TimeFields fields;
char text[TIMETEXTLEN];

bool issep(char c) {
    return c == ' ' || c == '\n';
}

// Three characters, none a separator, then one separator.
bool readname(const char **pp, char name[4]) {
    const char *p = *pp;
    while (issep(*p)) p++;
    for (int i = 0; i < 3; i++) {
        if (*p == 0 || issep(*p)) return false;
        name[i] = *p++;
    }
    name[3] = 0;
    if (!issep(*p)) return false;
    *pp = p + 1;
    return true;
}

// Minus signs may precede the digits among the separators; the end of the
// text reads as 0. A value that does not fit the 32-bit fields is refused
// rather than wrapped into a different time.
bool readnum(const char **pp, int32_t *v) {
    const char *p = *pp;
    bool neg = false;
    for (; issep(*p) || *p == '-'; p++)
        if (*p == '-') neg = true;
    if (*p == 0) {
        *v = 0;
        *pp = p;
        return true;
    }
    int64_t n = 0;
    const int64_t limit = neg ? -(int64_t)INT32_MIN : INT32_MAX;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > limit) return false;
    }
    if (!issep(*p)) return false;
    *v = (int32_t)(neg ? -n : n);
    *pp = p + 1;
    return true;
}

bool parsezone(const char *p, ZoneRule *z) {
    if (!readname(&p, z->stdname) || !readnum(&p, &z->stdoff) || !readname(&p, z->dstname) ||
        !readnum(&p, &z->dstoff))
        return false;
    for (int i = 0; i < NDSTTIMES; i++) {
        if (!readnum(&p, &z->dsttimes[i])) return false;
        if (z->dsttimes[i] == 0) return true;
    }
    return false; // a full list with no end
}

void put2(char *p, int v) {
    p[0] = '0' + v / 10;
    p[1] = '0' + v % 10;
}

} // namespace

void readzone() {
    char work[ZONEWORK] = {};
    ZoneRule z = {};
    bool ok;
    if (char *v = vyr::getenv("timezone")) {
        memcpy(work, v, strnlen(v, ZONEWORK - 1));
        vyr::free(v);
        ok = parsezone(work, &z);
        if (!ok) vyr::fprint(2, REFUSED);
    } else {
        // On this system the user's zone is TZ or /etc/localtime, never a
        // variable of the clock's own.
        localzone(work, 0);
        ok = parsezone(work, &z);
    }
    if (!ok) {
        z = {};
        memcpy(z.stdname, DEFAULTZONE, sizeof z.stdname);
    }
    zonerule = z;
}

int yearlen(int y) {
    return y % 4 == 0 ? 366 : 365;
}

TimeFields *zonetime(long t) {
    if (zonerule.stdname[0] == 0) readzone();

    // The periods are bounds on standard local time.
    long s = t + zonerule.stdoff;
    bool dst = false;
    for (int i = 0; i + 1 < NDSTTIMES && zonerule.dsttimes[i] != 0; i += 2) {
        if (zonerule.dsttimes[i] <= s && s < zonerule.dsttimes[i + 1]) {
            dst = true;
            s = t + zonerule.dstoff;
            break;
        }
    }

    long d = s / DAYSECS, r = s % DAYSECS;
    if (r < 0) {
        r += DAYSECS;
        d--;
    }
    TimeFields *f = &fields;
    f->sec = r % 60;
    f->min = r / 60 % 60;
    f->hour = r / 3600;
    f->wday = (d + WDAYBIAS) % 7;

    int y = 70;
    if (d >= 0) {
        for (; d >= yearlen(y); y++) d -= yearlen(y);
    } else {
        while (d < 0) d += yearlen(--y);
    }
    f->year = y;
    f->yday = d;

    int m = 0;
    for (;; m++) {
        int len = m == 1 && yearlen(y) == 366 ? 29 : monthlen[m];
        if (d < len) break;
        d -= len;
    }
    f->mon = m;
    f->mday = d + 1;

    const char *name = dst ? zonerule.dstname : zonerule.stdname;
    memcpy(f->zone, name, sizeof f->zone);
    f->zoneoff = dst ? zonerule.dstoff : zonerule.stdoff;
    return f;
}

char *timetext(const TimeFields *f) {
    memcpy(text, timetemplate, sizeof text);
    memcpy(text, daynames + 3 * f->wday, 3);
    memcpy(text + 4, monthnames + 3 * f->mon, 3);
    if (f->mday < 10) {
        text[8] = ' ';
        text[9] = '0' + f->mday;
    } else {
        put2(text + 8, f->mday);
    }
    put2(text + 11, f->hour);
    put2(text + 14, f->min);
    put2(text + 17, f->sec);
    memcpy(text + 20, f->zone, 3);
    if (f->year >= 100) memcpy(text + 24, "20", 2);
    put2(text + 26, (f->year % 100 + 100) % 100);
    return text;
}

char *zonetext(long t) {
    return timetext(zonetime(t));
}

} // namespace purrdial
