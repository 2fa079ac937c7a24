// Time since 1 January 1970 GMT.
#include "internal.h"

#include <ctime>

namespace vyr {

long time(long *tp) {
    long t = (long)::time(nullptr);
    if (tp != nullptr) *tp = t;
    return t;
}

double realtime() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The nanoseconds are added as a fraction: 5 s and 250000000 ns give 5.25.
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

} // namespace vyr
