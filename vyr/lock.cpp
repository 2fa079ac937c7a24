// Locks and event objects.
#include "internal.h"

#include <pthread.h>

namespace vyr {

void qlock(QLock *l) {
    l->m.lock();
    l->owner.store((unsigned long)pthread_self());
}

void qunlock(QLock *l) {
    // Cleared while the mutex is still held; after the unlock this store could wipe out the next
    // holder's id.
    l->owner.store(0);
    l->m.unlock();
}

int holdqlock(QLock *l) {
    return l->owner.load() == (unsigned long)pthread_self();
}

void esignal(Evobj *e) {
    std::lock_guard<std::mutex> g(e->m);
    e->set = true;
    e->cv.notify_one();
}

void ewait(Evobj *e) {
    std::unique_lock<std::mutex> g(e->m);
    e->cv.wait(g, [e] { return e->set; });
    // Uses up the signal, so that it releases one wait.
    e->set = false;
}

} // namespace vyr
