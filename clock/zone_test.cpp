#include "zone.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

using purrdial::readzone;
using purrdial::zonerule;
using purrdial::zonetime;

void settimezone(const char *desc) {
    if (desc == nullptr)
        unsetenv("timezone");
    else
        setenv("timezone", desc, 1);
    readzone();
}

const char US[] = "EST -18000 EDT -14400 1000 2000\n";
const long EST = 18000; // t = s + EST puts standard local time at s

// A description padded past the work area: what lies beyond the cut is lost.
std::string padded() {
    std::string s = "EST -18000 EDT -14400 ";
    s.append(purrdial::ZONEWORK, ' ');
    return s + "1000 2000\n";
}

// Every daylight value used: 149 periods' worth of numbers, the last one 0.
std::string fulllist(bool ended) {
    std::string s = "EST -18000 EDT -14400\n";
    for (int i = 0; i < purrdial::NDSTTIMES - 1; i++) s += i % 2 ? "9 " : "8 ";
    return s + (ended ? "0\n" : "8\n");
}

TEST(Zone, Table) {
    const std::string pad = padded(), full = fulllist(true), overfull = fulllist(false);
    struct Case {
        const char *what;
        const char *desc; // null: no variable
        long t;
        const char *text;
        int yday;
        int zoneoff;
    } cases[] = {
        {"no variable, t 0", nullptr, 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"no variable, t -1", nullptr, -1, "Wed Dec 31 23:59:59 GMT 1969\n", 364, 0},
        {"empty variable", "", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"29 February 1972", nullptr, 68212800, "Tue Feb 29 12:00:00 GMT 1972\n", 59, 0},
        {"end of 1972", nullptr, 94694399, "Sun Dec 31 23:59:59 GMT 1972\n", 365, 0},
        {"28 February 2000", nullptr, 951782399, "Mon Feb 28 23:59:59 GMT 2000\n", 58, 0},
        {"29 February 2000", nullptr, 951782400, "Tue Feb 29 00:00:00 GMT 2000\n", 59, 0},
        {"timetext of 5 March 2001", nullptr, 983783223, "Mon Mar  5 09:07:03 GMT 2001\n", 63, 0},

        {"no daylight list", "EST -18000 EDT -14400\n", 0, "Wed Dec 31 19:00:00 EST 1969\n", 364,
         -18000},
        {"newlines between", "EST\n-18000\nEDT\n-14400\n1000\n2000\n", 1000 + EST,
         "Thu Jan  1 01:16:40 EDT 1970\n", 0, -14400},
        {"several minus signs", "EST --18000 EDT - -14400\n", 0, "Wed Dec 31 19:00:00 EST 1969\n",
         364, -18000},
        {"a lone minus ends the list", "EST -18000 EDT -14400 -", 0,
         "Wed Dec 31 19:00:00 EST 1969\n", 364, -18000},
        {"smallest offset", "LOW -2147483648 LOW 0 ", 0, "Fri Dec 13 20:45:52 LOW 1901\n", 346,
         INT32_MIN},
        {"before a period", US, 999 + EST, "Thu Jan  1 00:16:39 EST 1970\n", 0, -18000},
        {"start of a period", US, 1000 + EST, "Thu Jan  1 01:16:40 EDT 1970\n", 0, -14400},
        {"last second of a period", US, 1999 + EST, "Thu Jan  1 01:33:19 EDT 1970\n", 0, -14400},
        {"end of a period", US, 2000 + EST, "Thu Jan  1 00:33:20 EST 1970\n", 0, -18000},
        {"period beyond the work area", pad.c_str(), 1000 + EST, "Thu Jan  1 00:16:40 EST 1970\n",
         0, -18000},
        {"every value used", full.c_str(), 8 + EST, "Thu Jan  1 01:00:08 EDT 1970\n", 0, -14400},
        {"outside every period", full.c_str(), 100 + EST, "Thu Jan  1 00:01:40 EST 1970\n", 0,
         -18000},

        // Refused descriptions leave GMT.
        {"standard part only", "EST -18000\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"carriage return", "EST -18000 EDT -14400\r\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"tab separator", "EST\t-18000 EDT -14400\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"four-letter name", "EST -18000 EDTX -14400\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"two-letter name", "ES -18000 EDT -14400\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"minus after the digits", "EST 18000- EDT 14400\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0,
         0},
        {"text ends after digits", "EST -18000 EDT -14400", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0,
         0},
        {"letters for a number", "EST x EDT -14400\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"list never ends", overfull.c_str(), 0, "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
        {"number too large", "EST -18000 EDT -14400 1000 2147483648\n", 0,
         "Thu Jan  1 00:00:00 GMT 1970\n", 0, 0},
    };
    for (const Case &c : cases) {
        settimezone(c.desc);
        purrdial::TimeFields *f = zonetime(c.t);
        EXPECT_STREQ(purrdial::timetext(f), c.text) << c.what;
        EXPECT_EQ(f->yday, c.yday) << c.what;
        EXPECT_EQ(f->zoneoff, c.zoneoff) << c.what;
        EXPECT_STREQ(f->zone, std::string(c.text + 20, 3).c_str()) << c.what;
    }
}

TEST(Zone, RefusedLeavesPlainGMT) {
    settimezone("EST -18000 EDT -14400 1000\r\n");
    EXPECT_STREQ(zonerule.stdname, "GMT");
    EXPECT_EQ(zonerule.stdoff, 0);
    EXPECT_EQ(zonerule.dsttimes[0], 0);
}

TEST(Zone, ReadOnceForTheRun) {
    unsetenv("timezone");
    zonerule = {};
    setenv("timezone", US, 1);
    EXPECT_STREQ(zonetime(0)->zone, "EST");
    setenv("timezone", "JST 32400 JST 32400\n", 1);
    EXPECT_STREQ(zonetime(0)->zone, "EST");
    EXPECT_STREQ(purrdial::zonetext(0), "Wed Dec 31 19:00:00 EST 1969\n");
    unsetenv("timezone");
}

TEST(Zone, YearLength) {
    for (int y : {0, 4, 72, 100, 200, -4}) EXPECT_EQ(purrdial::yearlen(y), 366) << y;
    for (int y : {1, 69, 70, 99, -1, -3}) EXPECT_EQ(purrdial::yearlen(y), 365) << y;
}

} // namespace
