/*
 * Checks how a zone description is chosen, parsed and applied, by setting environment variables
 * and comparing the broken-down time, its text and what is written to standard error. The
 * environment and zonerule are shared by the whole process and outlive a test, so settimezone sets
 * both variables and forces a reload before a case looks at any time. One test leaves settimezone
 * out on purpose, to reach the loading that zonetime does by itself.
 */
#include "zone.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using purrdial::readzone;
using purrdial::zonerule;
using purrdial::zonetime;

// Without "timezone" the clock takes the local zone; these tests name it in
// TZ, as a rule that needs no zone data installed.
const char GMTRULE[] = "GMT0";

// Loads the zone as the clock would; what it says on standard error.
std::string settimezone(const char *desc, const char *tz = GMTRULE) {
    // Both variables must be in place before readzone runs, since it looks at the environment only
    // then. A null desc removes "timezone", which is what sends readzone to the local zone.
    setenv("TZ", tz, 1);
    if (desc == nullptr)
        unsetenv("timezone");
    else
        setenv("timezone", desc, 1);
    // The capture spans the reload alone, so the returned text is exactly what readzone reported.
    testing::internal::CaptureStderr();
    readzone();
    return testing::internal::GetCapturedStderr();
}

// One daylight period, from 1000 up to but not including 2000, in standard local seconds. The list
// needs no written 0, because readnum reads the end of the text as one.
const char US[] = "EST -18000 EDT -14400 1000 2000\n";
const char JST[] = "JST 32400 JST 32400\n";
const long EST = 18000; // t = s + EST puts standard local time at s

// A description padded past the work area: what lies beyond the cut is lost.
std::string padded() {
    // readzone copies at most ZONEWORK - 1 bytes, so after these 22 characters it sees only
    // spaces. The description is still accepted, with an empty daylight list.
    std::string s = "EST -18000 EDT -14400 ";
    s.append(purrdial::ZONEWORK, ' ');
    return s + "1000 2000\n";
}

// Every daylight value used: 149 periods' worth of numbers, the last one 0.
std::string fulllist(bool ended) {
    // The loop writes 149 values, 8 and 9 in turn, beginning and ending with 8; the return adds
    // the 150th. With a 0 there the list just fits. With an 8 all NDSTTIMES places are filled and
    // no end was found, so parsezone refuses it.
    std::string s = "EST -18000 EDT -14400\n";
    for (int i = 0; i < purrdial::NDSTTIMES - 1; i++) s += i % 2 ? "9 " : "8 ";
    return s + (ended ? "0\n" : "8\n");
}

TEST(Zone, Table) {
    // These strings must outlive the table, which keeps only their c_str pointers.
    const std::string pad = padded(), full = fulllist(true), overfull = fulllist(false);
    struct Case {
        const char *what;
        const char *desc; // null: no variable, the local zone GMT0
        long t;
        const char *text;
        // Day of the year from 0, which the text does not show.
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
        // The last second of every month, local time, in a common and a leap year.
        {"January 2023 ends", JST, 1675177199, "Tue Jan 31 23:59:59 JST 2023\n", 30, 32400},
        {"February 2023 ends", JST, 1677596399, "Tue Feb 28 23:59:59 JST 2023\n", 58, 32400},
        {"March 2023 ends", JST, 1680274799, "Fri Mar 31 23:59:59 JST 2023\n", 89, 32400},
        {"April 2023 ends", JST, 1682866799, "Sun Apr 30 23:59:59 JST 2023\n", 119, 32400},
        {"May 2023 ends", JST, 1685545199, "Wed May 31 23:59:59 JST 2023\n", 150, 32400},
        {"June 2023 ends", JST, 1688137199, "Fri Jun 30 23:59:59 JST 2023\n", 180, 32400},
        {"July 2023 ends", JST, 1690815599, "Mon Jul 31 23:59:59 JST 2023\n", 211, 32400},
        {"August 2023 ends", JST, 1693493999, "Thu Aug 31 23:59:59 JST 2023\n", 242, 32400},
        {"September 2023 ends", JST, 1696085999, "Sat Sep 30 23:59:59 JST 2023\n", 272, 32400},
        {"October 2023 ends", JST, 1698764399, "Tue Oct 31 23:59:59 JST 2023\n", 303, 32400},
        {"November 2023 ends", JST, 1701356399, "Thu Nov 30 23:59:59 JST 2023\n", 333, 32400},
        {"December 2023 ends", JST, 1704034799, "Sun Dec 31 23:59:59 JST 2023\n", 364, 32400},
        {"January 2024 ends", JST, 1706713199, "Wed Jan 31 23:59:59 JST 2024\n", 30, 32400},
        {"February 2024 ends", JST, 1709218799, "Thu Feb 29 23:59:59 JST 2024\n", 59, 32400},
        {"March 2024 ends", JST, 1711897199, "Sun Mar 31 23:59:59 JST 2024\n", 90, 32400},
        {"April 2024 ends", JST, 1714489199, "Tue Apr 30 23:59:59 JST 2024\n", 120, 32400},
        {"May 2024 ends", JST, 1717167599, "Fri May 31 23:59:59 JST 2024\n", 151, 32400},
        {"June 2024 ends", JST, 1719759599, "Sun Jun 30 23:59:59 JST 2024\n", 181, 32400},
        {"July 2024 ends", JST, 1722437999, "Wed Jul 31 23:59:59 JST 2024\n", 212, 32400},
        {"August 2024 ends", JST, 1725116399, "Sat Aug 31 23:59:59 JST 2024\n", 243, 32400},
        {"September 2024 ends", JST, 1727708399, "Mon Sep 30 23:59:59 JST 2024\n", 273, 32400},
        {"October 2024 ends", JST, 1730386799, "Thu Oct 31 23:59:59 JST 2024\n", 304, 32400},
        {"November 2024 ends", JST, 1732978799, "Sat Nov 30 23:59:59 JST 2024\n", 334, 32400},
        {"December 2024 ends", JST, 1735657199, "Tue Dec 31 23:59:59 JST 2024\n", 365, 32400},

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
    // For "start of a period" t is 1000 + 18000 = 19000. Standard local time is then 1000, which
    // lies in the period, so the daylight offset applies: 19000 - 14400 = 4600, or 01:16:40. For
    // "smallest offset" the time is negative: the division leaves -11648 seconds, and adding a day
    // gives 74752, or 20:45:52, on the day before.
    for (const Case &c : cases) {
        // Without the reload zonetime would go on using the previous case's rule, because it loads
        // one only while stdname is empty.
        settimezone(c.desc);
        // f points at the one record zonetime overwrites, so it has to be checked before the next
        // case.
        purrdial::TimeFields *f = zonetime(c.t);
        EXPECT_STREQ(purrdial::timetext(f), c.text) << c.what;
        EXPECT_EQ(f->yday, c.yday) << c.what;
        EXPECT_EQ(f->zoneoff, c.zoneoff) << c.what;
        // The expected name is cut from the text column, where the zone's three letters begin at
        // offset 20.
        EXPECT_STREQ(f->zone, std::string(c.text + 20, 3).c_str()) << c.what;
    }
}

// Without the variable the local zone is described and read as if it had
// been given; a variable that is set wins over TZ, even when it is refused.
TEST(Zone, LocalZoneUnlessTheVariableIsSet) {
    // The sign in TZ runs opposite to a description's: "JST-9" is nine hours east of Greenwich,
    // 32400 here, and "<-03>3" is three hours west, named "-03". The last case shows that a
    // refused variable falls back to GMT and not to the zone in TZ.
    struct Case {
        const char *tz;
        const char *desc;
        long t;
        const char *text;
    } cases[] = {
        {"JST-9", nullptr, 0, "Thu Jan  1 09:00:00 JST 1970\n"},
        {"<-03>3", nullptr, 0, "Wed Dec 31 21:00:00 -03 1969\n"},
        {"JST-9", US, 0, "Wed Dec 31 19:00:00 EST 1969\n"},
        {"JST-9", "EST -18000\n", 0, "Thu Jan  1 00:00:00 GMT 1970\n"},
    };
    for (const Case &c : cases) {
        settimezone(c.desc, c.tz);
        EXPECT_STREQ(purrdial::zonetext(c.t), c.text) << c.tz << " " << (c.desc ? c.desc : "");
    }
    // Daylight time from the rule, this year: the description starts with it.
    // The instant is taken after the description is made, so that a new year
    // passing in between is harmless (the description covers the new one too).
    settimezone(nullptr, "AAA3BBB,M3.2.0,M11.1.0");
    // The rule runs daylight time from the second Sunday in March to the first Sunday in November.
    // The expected name follows tm_isdst, so the test can run on any day of the year.
    time_t now = time(nullptr);
    struct tm tm;
    // The C library works from the TZ that settimezone left set, which makes it the reference for
    // the hour and the name.
    localtime_r(&now, &tm);
    purrdial::TimeFields *f = zonetime(now);
    EXPECT_EQ(f->hour, tm.tm_hour);
    EXPECT_STREQ(f->zone, tm.tm_isdst ? "BBB" : "AAA");
}

// One line when a description is set and refused; nothing otherwise.
TEST(Zone, RefusalIsReported) {
    const char refused[] = "purrdial: timezone: not a zone description, showing GMT\n";
    struct Case {
        const char *desc;
        const char *err;
    } cases[] = {
        {nullptr, ""},
        {US, ""},
        {"EST -18000 EDT -14400", refused},
        {"", refused},
    };
    for (const Case &c : cases) {
        // The comparison is exact, so a second line, or a word about an accepted description,
        // fails too. The third case is refused because no separator follows its last digits.
        EXPECT_EQ(settimezone(c.desc), c.err) << (c.desc ? c.desc : "none");
    }
}

TEST(Zone, RefusedLeavesPlainGMT) {
    // The carriage return is met only at the first daylight value, when EST and -18000 have
    // already been stored in readzone's working rule. The checks below show that none of that
    // reaches zonerule.
    settimezone("EST -18000 EDT -14400 1000\r\n");
    EXPECT_STREQ(zonerule.stdname, "GMT");
    EXPECT_EQ(zonerule.stdoff, 0);
    EXPECT_EQ(zonerule.dsttimes[0], 0);
}

TEST(Zone, ReadOnceForTheRun) {
    unsetenv("timezone");
    // Emptying stdname puts the rule back to its unloaded state, so the next zonetime call reads
    // the variable itself. A rule left by an earlier test would otherwise be used.
    zonerule = {};
    setenv("timezone", US, 1);
    EXPECT_STREQ(zonetime(0)->zone, "EST");
    // A changed variable has no effect once a rule is loaded; only a direct call of readzone would
    // pick it up.
    setenv("timezone", "JST 32400 JST 32400\n", 1);
    EXPECT_STREQ(zonetime(0)->zone, "EST");
    EXPECT_STREQ(purrdial::zonetext(0), "Wed Dec 31 19:00:00 EST 1969\n");
    unsetenv("timezone");
}

TEST(Zone, YearLength) {
    // Years count from 1900, so 0 and 200 are 1900 and 2100, and this rule gives both 366 days.
    // Negative years work as well: -4 % 4 is 0, while -1 and -3 leave a negative remainder, which
    // is still not 0.
    for (int y : {0, 4, 72, 100, 200, -4}) EXPECT_EQ(purrdial::yearlen(y), 366) << y;
    for (int y : {1, 69, 70, 99, -1, -3}) EXPECT_EQ(purrdial::yearlen(y), 365) << y;
}

} // namespace
