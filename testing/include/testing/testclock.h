// For the clock's in-process tests: the clock started once per process on
// the headless desktop, its clock and pause in the test's hands, and what
// the window shows compared with the model.
#pragma once

#include "clock.h"
#include "testing/clockmodel.h"
#include "testing/wait.h"

#include "win32/headless.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace clocktest {

// The time the clock reads, seconds since 1970 GMT. There is no "timezone"
// and TZ is GMT0, so the clock shows GMT.
extern long now;
// The clock's main window.
HWND window();

// A bitmap like screen (its rectangle, 2 bits), white.
libg::Bitmap *likescreen();
// Where the window's pixels inside r (screen coordinates; all of it when r
// is null) first differ from the model m, or "" when they do not.
std::string differs(const libg::Bitmap *m, const libg::Rect *r = nullptr);
// Where the pixels of b first differ from those of the pose bitmap p placed at at.
std::string differsfrom(const libg::Bitmap *b, libg::Point at, const libg::Bitmap *p);

// Seconds since 1970 for 1 January 1970 at that time of day.
inline long clocktimeof(int hour, int min, int sec = 0) {
    return hour * 3600L + min * 60L + sec;
}

// Each case starts from the first pose, the time 3:00 and a clock that
// redraws everything at its next step, in a window of the first size.
class Clock : public testing::Test {
  protected:
    // Every step shows screen through the window thread and polls econv.
    vytest::Deadline watch{"the clock's window thread and events", 20};
    HWND h = nullptr;
    void SetUp() override;
};

} // namespace clocktest
