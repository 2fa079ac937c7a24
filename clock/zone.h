// Local time for the clock: seconds since 1970 GMT broken down into the
// fields the hands need, under a zone description read once: the one the
// "timezone" variable holds, or, when it is not set, the description of the
// system's local zone (TZ, else /etc/localtime). A description that is set
// but cannot be read leaves GMT.
#pragma once

#include <cstdint>

namespace purrdial {

enum {
    NDSTTIMES = 150,    // values of the daylight list: (start, end) pairs ended by a 0
    ZONEWORK = 1680,    // bytes of the work area the description is read from
    TIMETEXTLEN = 30,   // bytes of timetext's result, NUL included
    ZONEMINYEAR = 1902, // the periods are 32-bit seconds since 1970
    ZONEMAXYEAR = 2037,
};

// Broken-down local time; zonetime overwrites one shared record.
struct TimeFields {
    int32_t sec;     // 0 to 59
    int32_t min;     // 0 to 59
    int32_t hour;    // 0 to 23
    int32_t mday;    // 1 to 31
    int32_t mon;     // January 0
    int32_t year;    // years since 1900
    int32_t wday;    // Sunday 0
    int32_t yday;    // 1 January 0
    char zone[4];    // three-letter name of the zone in force
    int32_t zoneoff; // seconds added to GMT to give this local time
};

// The loaded description. The daylight periods are given in standard local
// time (GMT plus stdoff), as pairs with a half-open range.
struct ZoneRule {
    char stdname[4]; // empty until loaded
    char dstname[4];
    int32_t stdoff;
    int32_t dstoff;
    int32_t dsttimes[NDSTTIMES];
};

extern ZoneRule zonerule;

// Loads zonerule from "timezone", or from localzone's description when the
// variable is not set. A variable whose text is refused gives GMT and one
// line on standard error. zonetime calls it once; calling it again reloads.
void readzone();
// Writes the description of the C library's local zone into out, as the text
// readzone reads: the names and offsets in force in year (0: the current
// year; held to ZONEMINYEAR..ZONEMAXYEAR), then the daylight periods from its
// start (one in force on 1 January with its real start) to the end of 32-bit
// time, as many as readzone keeps. Returns the length, at most ZONEWORK - 1.
int localzone(char out[ZONEWORK], int year);
// Days in year y, counted from 1900: every fourth year is a leap year.
int yearlen(int y);
// Local time for t seconds since 1970 GMT; the record is shared.
TimeFields *zonetime(long t);
// "Thu Jan 01 00:00:00 GMT 1970\n" for f; the text is shared.
char *timetext(const TimeFields *f);
char *zonetext(long t);

} // namespace purrdial
