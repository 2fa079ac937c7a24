// zonedesc's output, read back by the clock's own zonetime, against the C
// library's localtime for the same zone.
#include "zone.h"

#include "testing/run.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char ZONEDIR[] = "/usr/share/zoneinfo";
const long DAY = 86400;

vytest::Result zonedesc(std::vector<std::string> args, std::vector<std::string> env = {}) {
    vytest::Run r;
    r.path = vytest::bin("zonedesc");
    r.argv = {"zonedesc"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.env = env;
    r.unset = {"TZ", "TZDIR"};
    for (auto &e : env)
        if (e.rfind("TZ=", 0) == 0) r.unset = {"TZDIR"};
    return vytest::run(r);
}

std::string describe(std::vector<std::string> args, std::vector<std::string> env = {}) {
    vytest::Result res = zonedesc(args, env);
    EXPECT_EQ(res.code, 0) << res.err;
    EXPECT_EQ(res.err, "");
    return res.out;
}

long jan1(int year) {
    struct tm tm = {};
    tm.tm_mday = 1;
    tm.tm_year = year - 1900;
    return timegm(&tm);
}

// The current year in the zone tz, as zonedesc reckons it when no -y is
// given: a description made without -y starts at the zone's own new year,
// which may be a year ahead of (or behind) the year in UTC. Asked after the
// description was made, so that a new year passing in between is harmless
// (the description then starts a year earlier and covers this one too).
int localyear(const std::string &tz) {
    setenv("TZ", tz.c_str(), 1);
    tzset();
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    unsetenv("TZ");
    tzset();
    return tm.tm_year + 1900;
}

// Loads desc as the clock would and compares its local time with localtime
// under tz, at instants spread over [from, to) and on both sides of every
// daylight bound the description gives.
void compare(const std::string &tz, const std::string &desc, long from, long to) {
    setenv("TZ", tz.c_str(), 1);
    tzset();
    setenv("timezone", desc.c_str(), 1);
    purrdial::readzone();
    ASSERT_EQ(std::string(purrdial::zonerule.stdname), desc.substr(0, 3))
        << "description refused:\n"
        << desc;

    std::vector<long> times;
    for (long t = from; t < to; t += 3 * 3600 + 7 * 60 + 11) times.push_back(t);
    const int32_t *p = purrdial::zonerule.dsttimes;
    for (int i = 0; i + 1 < purrdial::NDSTTIMES && p[i] != 0; i += 2) {
        for (long bound : {(long)p[i], (long)p[i + 1]}) {
            long t = bound - purrdial::zonerule.stdoff;
            if (bound < INT32_MAX) times.insert(times.end(), {t - 1, t});
        }
    }
    int bad = 0;
    for (long t : times) {
        time_t tt = t;
        struct tm tm;
        ASSERT_NE(localtime_r(&tt, &tm), nullptr);
        purrdial::TimeFields f = *purrdial::zonetime(t);
        if (f.hour != tm.tm_hour || f.min != tm.tm_min || f.mday != tm.tm_mday ||
            f.year != tm.tm_year) {
            ADD_FAILURE() << tz << " at t=" << t << ": clock says " << purrdial::timetext(&f)
                          << "localtime says " << asctime(&tm) << "description:\n"
                          << desc;
            if (++bad == 3) break;
        }
    }
    unsetenv("timezone");
    unsetenv("TZ");
}

struct Zone {
    const char *name;
    const char *stdname; // as the description gives them
    const char *dstname;
};

void PrintTo(const Zone &z, std::ostream *os) {
    *os << z.name;
}

class Zones : public testing::TestWithParam<Zone> {};

TEST_P(Zones, AgreeWithLocaltime) {
    const Zone &z = GetParam();
    struct stat st;
    if (stat((std::string(ZONEDIR) + "/" + z.name).c_str(), &st) != 0)
        GTEST_SKIP() << "no zone data for " << z.name << " under " << ZONEDIR;

    std::string desc = describe({z.name});
    std::istringstream head(desc);
    std::string stdname, stdoff, dstname;
    head >> stdname >> stdoff >> dstname;
    EXPECT_EQ(stdname, z.stdname);
    EXPECT_EQ(dstname, z.dstname);
    ASSERT_LE(desc.size(), (size_t)purrdial::ZONEWORK - 1);

    // From the current year on; the description stops at the 32-bit limit.
    int y = localyear(z.name);
    long from = jan1(y) - DAY, to = std::min(jan1(y + 3), (long)INT32_MAX - 2 * DAY);
    compare(z.name, desc, from, to);
    // From a given year, across a change of the United States' rules in 2007.
    compare(z.name, describe({"-y", "2005", z.name}), jan1(2005) - DAY, jan1(2009));
}

INSTANTIATE_TEST_SUITE_P(ZoneDesc, Zones,
                         testing::Values(Zone{"Europe/Berlin", "CET", "CES"},
                                         Zone{"America/New_York", "EST", "EDT"},
                                         Zone{"Australia/Sydney", "AES", "AED"},
                                         Zone{"Asia/Tokyo", "JST", "JST"}),
                         [](const testing::TestParamInfo<Zone> &i) {
                             std::string s = i.param.name;
                             for (char &c : s)
                                 if (c == '/') c = '_';
                             return s;
                         });

// Without an argument the zone is the C library's local zone, which TZ may
// give as a rule rather than a name; abbreviations that are not three
// characters long are shortened or replaced by the hour offset.
TEST(ZoneDesc, LocalZoneAndNames) {
    struct Case {
        const char *tz;
        const char *head;
    } cases[] = {
        {"AAA3BBB,M3.2.0,M11.1.0", "AAA -10800 BBB -7200\n"},
        {"<ABCDE>-5<ABCDF>-6,M3.5.0,M10.5.0", "ABC 18000 +06 21600\n"},
        {"<LONGER>-10<SHORTER>-11,M10.1.0,M4.1.0/3", "LON 36000 SHO 39600\n"},
        {"<+0530>-5:30", "+05 19800 +05 19800\n"},
    };
    for (const Case &c : cases) {
        std::string desc = describe({}, {std::string("TZ=") + c.tz});
        int y = localyear(c.tz);
        EXPECT_EQ(desc.substr(0, desc.find('\n') + 1), c.head) << c.tz;
        compare(c.tz, desc, jan1(y) - DAY, std::min(jan1(y + 2), (long)INT32_MAX - 2 * DAY));
    }
    struct stat st;
    if (stat((std::string(ZONEDIR) + "/Asia/Tokyo").c_str(), &st) == 0) {
        EXPECT_EQ(describe({}, {"TZ=Asia/Tokyo"}), describe({"--", "Asia/Tokyo"}));
    }
}

// As the manual pages give it, through a shell: $(...) takes the final
// newline away, and what is left must still be a description the clock reads.
TEST(ZoneDesc, SurvivesTheShellsCommandSubstitution) {
    std::string bindir = vytest::bin("zonedesc");
    bindir.erase(bindir.rfind('/'));
    struct Case {
        const char *tz;   // for the run, and the zone to agree with
        const char *args; // of zonedesc in the command line
    } cases[] = {
        {"AAA3BBB,M3.2.0,M11.1.0", ""},
        {"Europe/Berlin", " Europe/Berlin"},
    };
    for (const Case &c : cases) {
        struct stat st;
        if (c.args[0] != 0 && stat((std::string(ZONEDIR) + "/" + c.tz).c_str(), &st) != 0) continue;
        vytest::Run r;
        r.argv = {"/bin/sh", "-c",
                  std::string("timezone=\"$(zonedesc") + c.args + ")\"; printf %s \"$timezone\""};
        r.env = {"PATH=" + bindir + ":/usr/bin:/bin", std::string("TZ=") + c.tz};
        vytest::Result res = vytest::run(r);
        ASSERT_EQ(res.code, 0) << res.err;
        ASSERT_NE(res.out.back(), '\n');
        int y = localyear(c.tz);
        compare(c.tz, res.out, jan1(y) - DAY, std::min(jan1(y + 2), (long)INT32_MAX - 2 * DAY));
    }
}

// A zone that names no regular file is never opened, so a FIFO holds
// nothing up: through TZ (by path, or under TZDIR) it reads as a zone file
// the C library cannot read, through the argument as an unknown zone.
TEST(ZoneDesc, ZoneThatIsNoRegularFileIsNotWaitedOn) {
    vytest::Scratch dir;
    std::string fifo = dir.at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string unreadable = describe({}, {"TZ=" + dir.file("garbage", "not a zone\n")});
    for (std::vector<std::string> env :
         std::vector<std::vector<std::string>>{{"TZ=" + fifo},
                                               {"TZ=:" + fifo},
                                               {"TZ=fifo", "TZDIR=" + dir.path()},
                                               {"TZ=/dev/null"},
                                               {"TZ=" + dir.path()}}) {
        vytest::Run r;
        r.path = vytest::bin("zonedesc");
        r.argv = {"zonedesc"};
        r.env = env;
        r.timeout = 5;
        vytest::Result res = vytest::run(r);
        EXPECT_EQ(res.code, 0) << env[0] << ": " << res.err;
        EXPECT_EQ(res.out, unreadable) << env[0];
    }
    for (std::string zone : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        vytest::Result res = zonedesc({zone});
        EXPECT_EQ(res.code, 2) << zone;
        EXPECT_EQ(res.err, "zonedesc: " + zone + ": not a known zone\n");
    }
}

TEST(ZoneDesc, Refusals) {
    const std::string usage = "Usage: zonedesc [-y year] [zone]\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"Nowhere/Atlantis"}, "zonedesc: Nowhere/Atlantis: not a known zone\n"},
        {{"Europe"}, "zonedesc: Europe: not a known zone\n"}, // a directory
        {{"/etc/passwd"}, "zonedesc: /etc/passwd: not a known zone\n"},
        {{"-x"}, usage},
        {{"-y"}, usage},
        {{"-y", "1800"}, usage},
        {{"-y", "20x5"}, usage},
        {{"UTC", "UTC"}, usage},
    };
    for (const Case &c : cases) {
        vytest::Result res = zonedesc(c.args);
        EXPECT_EQ(res.code, 2) << c.args[0];
        EXPECT_EQ(res.err, c.err) << c.args[0];
        EXPECT_EQ(res.out, "") << c.args[0];
    }
}

} // namespace
