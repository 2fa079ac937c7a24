// The event system driven through its pipe: the test writes the window
// thread's records and reads what the program's thread gets. The event state
// lives for the whole process and its threads never end, so every case needs
// a process of its own, which is how ctest runs them.
#include "evqueue.h"
#include "evrecord.h"
#include "libg/draw/screen.h"
#include "libg/win/start.h"
#include "libg/win/update.h"
#include "libg/win/window.h"
#include "testing/wait.h"
#include "win32/store.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace {

using namespace libg;

std::vector<RECT> copies; // each copy into the window, client coordinates

const int32_t winid = 0;

std::string rec(const uint8_t *p, int n) {
    return std::string((const char *)p, n);
}

std::string keyrec(int code) {
    uint8_t b[EVMAXLEN];
    return rec(b, evkey(b, code));
}

std::string mouserec(int x, int y, int buttons, int ticks) {
    uint8_t b[EVMAXLEN];
    return rec(b, evmouse(b, winid, x, y, buttons, ticks));
}

std::string refreshrec(Rect r) {
    uint8_t b[EVMAXLEN];
    return rec(b, evrefresh(b, winid, r));
}

const int SENTINEL = 0xFFFF;

class Events : public testing::Test {
  protected:
    const Rect scr = rectmake(100, 50, 200, 130);
    int wfd = -1; // the window thread's end of the event pipe
    Win win{};
    Win *tab[1] = {&win};

    void SetUp() override {
        static bool used;
        if (used) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
        used = true;
        int fd[2];
        ASSERT_EQ(vyr::pipe(fd), 0);
        evrfd = fd[0];
        wfd = fd[1];
        // screen, shown by a bare window lying at its rectangle.
        palette = mkpalette(colortable);
        dibinit();
        scrxlateinit();
        win.hwnd = win32_barewindow(scr.max.x - scr.min.x, scr.max.y - scr.min.y);
        win.hwnd->changed = [](HWND, const RECT *c) { copies.push_back(*c); };
        win.r = scr;
        wintab = tab;
        nwintab = 1;
        scrwin = 0;
        ASSERT_EQ(ballocinto(&screen, scr, 1), &screen);
        screen.dirtyr = Rect{};
    }

    void TearDown() override {
        if (win.hwnd == nullptr) return;
        wintab = nullptr;
        nwintab = 0;
        win32_freewindow(win.hwnd);
        bdatafree(&screen);
        DeleteObject(palette);
    }

    void send(const std::string &bytes) {
        ASSERT_EQ(vyr::write(wfd, bytes.data(), (long)bytes.size()), (long)bytes.size());
    }

    // Waits until econv has converted everything sent so far: a key sent
    // behind it has reached the keyboard queue. It is taken out again from
    // the tail, so the keys before it stay queued; nothing is polled, so
    // refreshes and reshapes stay pending.
    void settle() {
        send(keyrec(SENTINEL));
        vytest::Deadline d("econv to queue a key sent behind the rest");
        Slave *k = &slaves[keyindex];
        for (;;) {
            vyr::qlock(&k->lock);
            Evnode *t = k->tail;
            if (t != nullptr && t->count == 2 && evdata(t)[0] == 0xFF && evdata(t)[1] == 0xFF) {
                Evnode *prev = nullptr;
                for (Evnode *n = k->head; n != t; n = n->next) prev = n;
                (prev != nullptr ? prev->next : k->head) = nullptr;
                k->tail = prev;
                k->count--;
                vyr::qunlock(&k->lock);
                vyr::free(t);
                return;
            }
            vyr::qunlock(&k->lock);
            vyr::ewait(&evwake);
        }
    }

    // Until econv has read every byte sent, so the next write is a read of
    // its own.
    void drained() {
        vytest::Deadline d("econv to read every byte sent");
        for (int n = 1; n > 0;) {
            ASSERT_EQ(ioctl(evrfd, FIONREAD, &n), 0);
            if (n > 0) std::this_thread::yield();
        }
    }
};

TEST_F(Events, KeySplitAcrossReadsIsOneKey) {
    eventinit(EVKEY);
    std::string k = keyrec(0x263A);
    send(k.substr(0, 1));
    drained();
    send(k.substr(1));
    send(keyrec('a'));
    vytest::Deadline d("the key split across two reads and the one after it");
    EXPECT_EQ(eventkey(), 0x263A);
    EXPECT_EQ(eventkey(), 'a');
    EXPECT_EQ(keyready(), 0);
}

TEST_F(Events, KeysQueueInOrderPastTheLimit) {
    // More keys than the queue holds: econv waits for room and goes on.
    eventinit(EVKEY);
    std::string all;
    for (int i = 0; i < 3 * KEYQUEUE; i++) all += keyrec(1000 + i);
    send(all);
    vytest::Deadline d("three queues' worth of keys, econv waiting for room in between");
    for (int i = 0; i < 3 * KEYQUEUE; i++) ASSERT_EQ(eventkey(), 1000 + i);
}

TEST_F(Events, MouseKeepsOnlyTheNewest) {
    eventinit(EVMOUSE | EVKEY);
    std::string many;
    for (int i = 0; i < 50; i++) many += mouserec(i, -i, i % 8, 1000 + i);
    send(many + mouserec(-5, 7, 1, 1000));
    settle();
    Mouse m = eventmouse();
    EXPECT_EQ(m.xy.x, -5);
    EXPECT_EQ(m.xy.y, 7);
    EXPECT_EQ(m.buttons, 1);
    EXPECT_EQ(m.ticks, 1000);
    EXPECT_EQ(mouseready(), 0);
}

TEST_F(Events, KeysDroppedWithoutKeyboard) {
    eventinit(EVMOUSE);
    // Far more keys than a keyboard queue would hold: were they queued,
    // econv would stop and the mouse record would never come.
    std::string keys;
    for (int i = 0; i < 3 * KEYQUEUE; i++) keys += keyrec('x');
    send(keys + mouserec(3, 4, 0, 9));
    vytest::Deadline d("the mouse record behind keys without a keyboard");
    EXPECT_EQ(eventmouse().xy.x, 3);
    EXPECT_EQ(nslaves, 1);
    EXPECT_EQ(eventready(EVKEY), 0);
}

TEST_F(Events, LowestIndexFirstAndEmptyMask) {
    eventinit(EVMOUSE | EVKEY);
    Event e{};
    vytest::Deadline d("a mouse event and a key");
    EXPECT_EQ(eventwait(0, &e), 0);
    send(keyrec('q') + mouserec(1, 2, 4, 5));
    settle();
    send(keyrec('q'));
    EXPECT_EQ(eventnext(&e), EVMOUSE);
    EXPECT_EQ(e.mouse.buttons, 4);
    EXPECT_EQ(e.key, 0); // only the delivering slave's field is written
    EXPECT_EQ(eventnext(&e), EVKEY);
    EXPECT_EQ(e.key, 'q');
}

// Refreshes are copied at the next poll, merged, and only while they lie
// inside screen.
TEST_F(Events, Refreshes) {
    eventinit(EVKEY);
    struct Case {
        const char *what;
        std::vector<Rect> refreshes;
        std::vector<RECT> copied;
    };
    const Case cases[] = {
        {"one", {rectmake(110, 60, 120, 70)}, {{10, 10, 20, 20}}},
        {"two give their union",
         {rectmake(110, 60, 120, 70), rectmake(150, 100, 160, 105)},
         {{10, 10, 60, 55}}},
        {"the whole screen", {scr}, {{0, 0, 100, 80}}},
        {"reaching outside is dropped", {rectmake(190, 60, 201, 70)}, {}},
        {"a union reaching outside drops both",
         {rectmake(110, 60, 120, 70), rectmake(90, 60, 95, 70)},
         {}},
        {"inside again after a drop",
         {rectmake(0, 0, 10, 10), rectmake(110, 60, 120, 70)},
         {{10, 10, 20, 20}}},
    };
    for (const Case &c : cases) {
        std::string recs;
        for (Rect r : c.refreshes) recs += refreshrec(r);
        send(recs);
        settle();
        copies.clear();
        EXPECT_EQ(eventready(EVKEY), 0) << c.what;
        ASSERT_EQ(copies.size(), c.copied.size()) << c.what;
        for (size_t i = 0; i < copies.size(); i++) {
            EXPECT_EQ(copies[i].left, c.copied[i].left) << c.what;
            EXPECT_EQ(copies[i].top, c.copied[i].top) << c.what;
            EXPECT_EQ(copies[i].right, c.copied[i].right) << c.what;
            EXPECT_EQ(copies[i].bottom, c.copied[i].bottom) << c.what;
        }
        copies.clear();
        eventready(EVKEY); // copied once only
        EXPECT_TRUE(copies.empty()) << c.what;
    }
}

TEST_F(Events, FileSlaveBytesPerRead) {
    eventinit(EVMOUSE | EVKEY);
    // The data waits in each pipe before its slave starts, so one read
    // takes as much as the slave asks for.
    std::string data(10000, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7);
    struct Case {
        int n;
        int want;
    };
    const Case cases[] = {{0, EVDATA}, {10000, EVDATA}, {-1, EVDATA}, {100, 100}, {1, 1}};
    std::vector<int> keep; // writers stay open: a file slave's end ends the program
    vytest::Deadline d("each file slave's two reads");
    for (const Case &c : cases) {
        int fd[2];
        ASSERT_EQ(vyr::pipe(fd), 0);
        ASSERT_EQ(vyr::write(fd[1], data.data(), (long)data.size()), (long)data.size());
        keep.push_back(fd[1]);
        int mask = eventfile(0, fd[0], c.n);
        EXPECT_EQ(mask, 1 << (nslaves - 1)) << c.n;
        Event e{};
        ASSERT_EQ(eventwait(mask, &e), mask) << c.n;
        EXPECT_EQ(e.count, c.want) << c.n;
        EXPECT_EQ(std::string((char *)e.bytes, e.count), data.substr(0, c.want)) << c.n;
        ASSERT_EQ(eventwait(mask, &e), mask) << c.n;
        EXPECT_EQ(std::string((char *)e.bytes, e.count), data.substr(c.want, e.count)) << c.n;
    }
}

TEST_F(Events, TimerWithoutPeriodTicksEverySecond) {
    eventinit(EVMOUSE | EVKEY);
    double t0 = vyr::realtime();
    int mask = eventtimer(0, 0);
    EXPECT_EQ(mask, 1 << 2); // the first free slave
    Event e{};
    e.count = -1;
    vytest::Deadline d("the timer's first tick");
    EXPECT_EQ(eventwait(mask, &e), mask);
    double dt = vyr::realtime() - t0;
    EXPECT_EQ(e.count, 0);
    EXPECT_GE(dt, 0.99);
    EXPECT_LT(dt, 1.5);
}

TEST_F(Events, SlaveAssignment) {
    eventinit(EVMOUSE | EVKEY);
    // Key 0 takes the first free record, a one-bit key its own.
    EXPECT_EQ(eventslave(0, nullptr, -1, 0, 1), 2);
    EXPECT_EQ(eventslave(1 << 9, nullptr, -1, 0, 1), 9);
    EXPECT_EQ(nslaves, 10);
    EXPECT_EQ(eventslave(0, nullptr, -1, 0, 1), 3);
}

TEST_F(Events, Failures) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    eventinit(EVMOUSE | EVKEY);
    const int status = 2; // every failure status but "false" and "order"
    EXPECT_EXIT(eventslave(3, nullptr, -1, 0, 1), testing::ExitedWithCode(status),
                "^libg: events: bad slave assignment: ");
    EXPECT_EXIT(eventslave(EVKEY, nullptr, -1, 0, 1), testing::ExitedWithCode(status),
                "^libg: events: bad slave assignment: ");
    EXPECT_EXIT(eventfile(0, -1, 10), testing::ExitedWithCode(status),
                "^libg: events: bad file descriptor: ");
    EXPECT_EXIT(
        {
            eventtimer(0, 10000);
            eventtimer(0, 10000);
        },
        testing::ExitedWithCode(status), "^libg: events: timer started twice: ");
    EXPECT_EXIT(
        {
            for (int i = 0; i < NSLAVE; i++) eventslave(0, nullptr, -1, 0, 1);
        },
        testing::ExitedWithCode(status), "^libg: events: bad slave assignment: ");
    EXPECT_EXIT(
        {
            send(keyrec('a') + "x");
            Event e;
            vytest::Deadline d("econv to fail on the unknown record");
            eventnext(&e);
            eventnext(&e);
        },
        testing::ExitedWithCode(status), "econv: unknown vyr event: x\n$");
}

TEST_F(Events, FileSlaveEndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    eventinit(EVMOUSE | EVKEY);
    EXPECT_EXIT(
        {
            int fd[2];
            vyr::pipe(fd);
            vyr::write(fd[1], "abc", 3);
            vyr::close(fd[1]);
            int mask = eventfile(0, fd[0], 100);
            Event e;
            vytest::Deadline d("the file slave's bytes and its end");
            if (eventwait(mask, &e) == mask && e.count == 3) eventwait(mask, &e);
            vyr::exits("no end seen");
        },
        testing::ExitedWithCode(0), "");
    // A descriptor that fails is not an end: the program says so.
    EXPECT_EXIT(
        {
            int fd = vyr::open("/dev/null", vyr::OWRITE);
            Event e;
            vytest::Deadline d("the file slave's failed read");
            eventwait(eventfile(0, fd, 100), &e);
        },
        testing::ExitedWithCode(2), "^libg: events: file slave read failed: ");
}

} // namespace

// The window calls need the start-up glue's usewide, which comes with its
// entry; a test has no program for it to start.
int appmain(int, char **) {
    return 0;
}
