// Deadlines for whatever a test waits for (a program to end, a signal, an
// event, a file to appear), so that a hang fails within seconds and says what
// it waited for instead of sitting until ctest's last net.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace vytest {

// What a wait is given when the test names no other deadline: ample for
// anything a test waits on in a release build on a busy machine.
enum { WAITSECONDS = 10 };

// Seconds as stated by a test for a release build; sanitizer builds run
// several times slower, and every deadline is stretched by the same factor.
int seconds(int s);

// While it lives, a watchdog ends the test's process with status 1 once the
// seconds have passed, after writing "Suite.Case: gave up after N s waiting
// for what" to standard error (and killing victim first, if given: a
// process with all it started, or with a minus sign a group). For a wait the test cannot time out
// itself: a blocking call into the code under test, a join, a blocking read.
class Deadline {
  public:
    explicit Deadline(const std::string &what, int secs = WAITSECONDS, pid_t victim = 0);
    ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

  private:
    struct Watch;
    std::unique_ptr<Watch> watch;
};

// Checks cond every few milliseconds until it holds; a failure naming what
// when it does not within the seconds given. Use as
// ASSERT_TRUE(vytest::waituntil("the ready file", [&] { return ...; })).
[[nodiscard]] testing::AssertionResult
waituntil(const std::string &what, const std::function<bool()> &cond, int secs = WAITSECONDS);

// Waits for the child pid to end and gives its wait status in *status (if
// not null). On a hang it kills the child with all it started (endtree),
// reaps it and fails naming what.
[[nodiscard]] testing::AssertionResult waitexit(pid_t pid, int *status, const std::string &what,
                                                int secs = WAITSECONDS);

} // namespace vytest
