/*
 * Checks that a lock knows its holder and keeps other threads out, and that an event keeps a
 * signal until a wait takes it. Signals can merge, so the load test counts on the state it reads
 * after a wake-up and not on the number of wake-ups. Plain variables written by a thread are read
 * only after its join.
 */
#include "vyr/vyr.h"
#include "testing/wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(Lock, HoldIsPerThread) {
    vyr::QLock l;
    EXPECT_FALSE(vyr::holdqlock(&l));
    vyr::qlock(&l);
    EXPECT_TRUE(vyr::holdqlock(&l));
    // Starts true, so the check below passes only if the thread stored its own answer.
    bool other = true;
    std::thread t([&] { other = vyr::holdqlock(&l); });
    t.join();
    EXPECT_FALSE(other);
    vyr::qunlock(&l);
    EXPECT_FALSE(vyr::holdqlock(&l));
}

TEST(Lock, ExcludesOtherThreads) {
    vyr::QLock l;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; i++) {
            vyr::qlock(&l);
            counter++;
            vyr::qunlock(&l);
        }
    };
    vytest::Deadline d("two threads taking the lock in turn");
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

TEST(Event, SignalBeforeWaitIsKept) {
    vyr::Evobj e;
    vyr::esignal(&e);
    vyr::esignal(&e); // merges with the first
    vyr::ewait(&e);   // returns at once
    std::atomic<bool> woke{false};
    std::thread t([&] {
        vyr::ewait(&e);
        woke = true;
    });
    vyr::sleep(50);
    EXPECT_FALSE(woke); // the two signals were one
    vytest::Deadline d("the waiting thread to wake on the next signal");
    vyr::esignal(&e);
    t.join();
    EXPECT_TRUE(woke);
}

TEST(Event, NoSignalIsLostUnderLoad) {
    vyr::Evobj e;
    std::atomic<int> produced{0};
    const int total = 20000;
    std::thread producer([&] {
        for (int i = 0; i < total; i++) {
            produced++;
            vyr::esignal(&e);
        }
    });
    int seen = 0;
    vytest::Deadline d("the consumer to see every signal");
    while (seen < total) {
        vyr::ewait(&e);
        // May jump by several when signals merge; the last signal follows the last increment, so
        // the loop still reaches total.
        seen = produced.load(); // the consumer re-checks after every wake-up
    }
    producer.join();
    EXPECT_EQ(seen, total);
}

} // namespace
