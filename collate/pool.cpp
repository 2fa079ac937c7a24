// The work queue and its threads. Jobs wait in two queues, blocks that
// merges wait for ahead of everything else; workers (as many as the sort's
// threads, less the reading one) take them in order, and a thread that
// waits for a job nobody has started runs it itself, so that with no
// worker at all every job runs on the reading thread, when it is needed.
//
// Memory: the workers share the allocator's one pool of memory instead of
// reserving one each (tens of megabytes of address space a thread, which a
// limit on it would refuse), and a worker that cannot have the memory a
// job needs gives the job back, as it was, and leaves: the others, at
// worst the reading thread, do the work. The sort fails for memory only
// where the reading thread alone cannot have it.
#include "collate/engine.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csetjmp>

namespace collate {

struct Queue {
    Job *head = nullptr, *tail = nullptr;
};

namespace {

enum {
    STACKSIZE = 2 << 20, // a worker's
    ALONE = 16 << 20,    // the address space the reading thread needs to go on alone
};

struct Pool {
    vyr::QLock lock;
    Queue urgent; // blocks to read: merges wait for them
    Queue rest;   // batches and merges
    vyr::Evobj work;
    vyr::Evobj mainwake; // the reading thread's
    int threads = 1;
    bool started = false;
    std::atomic<int> nworkers{0};
    std::atomic<int> leave{0}; // workers asked to leave, for the reading thread's memory
};

Pool pool;

thread_local bool isworker;
thread_local vyr::Evobj *selfwake = &pool.mainwake; // the calling thread's wake-up
// A worker's way back to its loop when it runs out of memory, and the jobs
// it is running: the one it took, and one it runs while waiting for it.
thread_local jmp_buf *backtoloop;
thread_local Job *running[2];
thread_local int nrunning;

void enqueue(Queue *q, Job *j, bool front) {
    j->queue = q;
    j->prev = j->next = nullptr;
    if (q->head == nullptr)
        q->head = q->tail = j;
    else if (front) {
        j->next = q->head;
        q->head->prev = j;
        q->head = j;
    } else {
        j->prev = q->tail;
        q->tail->next = j;
        q->tail = j;
    }
}

void unqueue(Queue *q, Job *j) {
    if (j->prev)
        j->prev->next = j->next;
    else
        q->head = j->next;
    if (j->next)
        j->next->prev = j->prev;
    else
        q->tail = j->prev;
    j->next = j->prev = nullptr;
}

// The next job to run, taken off its queue; the lock is held.
Job *take() {
    Queue *q = pool.urgent.head ? &pool.urgent : &pool.rest;
    Job *j = q->head;
    if (j == nullptr) return nullptr;
    unqueue(q, j);
    j->state.store(Jrunning, std::memory_order_relaxed);
    return j;
}

void runhere(Job *j) {
    running[nrunning++] = j;
    j->run(j);
    nrunning--;
    // Once done, the job may be posted again at once: its poster is read first.
    vyr::Evobj *w = j->wake;
    j->state.store(Jdone, std::memory_order_release);
    esignal(w);
}

// A worker whose work has failed waits for the reading thread to end the
// program; the reading thread tells the failure and ends it.
void stopiffailed() {
    if (!failed()) return;
    if (!isworker) checkfailure();
    park();
}

// The jobs of a worker out of memory: one it ran while waiting for its
// own goes back to its queue, for the owner's reset takes it up; its own
// is reset and queued again in front.
void giveback() {
    for (int i = nrunning - 1; i >= 0; i--) {
        Job *j = running[i];
        if (i == 0 && j->reset != nullptr) j->reset(j);
        vyr::Evobj *w = j->wake;
        qlock(&pool.lock);
        j->state.store(Jqueued, std::memory_order_relaxed);
        enqueue(j->urgent ? &pool.urgent : &pool.rest, j, true);
        qunlock(&pool.lock);
        esignal(w);
    }
    nrunning = 0;
    esignal(&pool.work);
    esignal(&pool.mainwake);
}

// Whether this worker is one of those asked to leave.
bool askedtoleave() {
    int n = pool.leave.load(std::memory_order_relaxed);
    while (n > 0)
        if (pool.leave.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// A worker leaves: what it kept goes with it, its stack included.
void leave() {
    endbatches();
    pool.nworkers.fetch_sub(1);
    esignal(&pool.mainwake);
}

void workermain(void *) {
    isworker = true;
    thread_local vyr::Evobj wake;
    selfwake = &wake;
    jmp_buf jb;
    if (setjmp(jb) != 0) {
        giveback();
        leave();
        return;
    }
    backtoloop = &jb;
    for (;;) {
        stopiffailed();
        if (askedtoleave()) break;
        qlock(&pool.lock);
        Job *j = take();
        bool more = pool.urgent.head || pool.rest.head;
        qunlock(&pool.lock);
        if (j == nullptr) {
            ewait(&pool.work);
            continue;
        }
        if (more) esignal(&pool.work); // one wake-up may stand for several jobs
        runhere(j);
    }
    leave();
}

void startworkers() {
    if (pool.started) return;
    pool.started = true;
    // The workers start with the ending signals held, and keep them so: the
    // signal's cleanup runs on the reading thread, never in the middle of
    // its changes to the runs.
    // A worker's stack holds little (the sort's descent is shallow, and every
    // record lies elsewhere): a small one leaves the address space to the
    // sort's memory.
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_setstacksize(&attr, STACKSIZE);
        pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    vyr::termhold();
    for (int i = 0; i < pool.threads - 1; i++)
        if (vyr::thread(workermain, nullptr) > 0) pool.nworkers.fetch_add(1);
    vyr::termrelease();
}

// Under a limit on the address space, the threads whose stacks leave the
// reading thread room to finish alone: a worker that leaves gives back its
// memory, but the C library keeps its stack for threads to come.
int fitthreads(int threads) {
    rlimit rl;
    if (threads <= 1 || getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return threads;
    long long room = ((long long)rl.rlim_cur - ALONE) / STACKSIZE;
    return room < threads - 1 ? (int)std::max(room, 0LL) + 1 : threads;
}

} // namespace

void setthreads(int threads) {
    threads = fitthreads(threads);
    pool.threads = threads;
    // One pool of memory for every thread: an allocator's pool of its own
    // for each would reserve address space in proportion to the threads.
    if (threads > 1) mallopt(M_ARENA_MAX, 1);
}

int threads() {
    return pool.threads;
}

int nworkers() {
    return pool.nworkers.load(std::memory_order_relaxed);
}

bool onworker() {
    return isworker;
}

void post(Job *j, bool urgent) {
    if (pool.threads > 1) startworkers();
    j->wake = selfwake;
    j->urgent = urgent;
    qlock(&pool.lock);
    j->state.store(Jqueued, std::memory_order_relaxed);
    enqueue(urgent ? &pool.urgent : &pool.rest, j, false);
    qunlock(&pool.lock);
    esignal(&pool.work);
}

bool isdone(Job *j) {
    return j->state.load(std::memory_order_acquire) == Jdone;
}

void await(Job *j) {
    for (;;) {
        if (isdone(j)) return;
        qlock(&pool.lock);
        bool mine = j->state.load(std::memory_order_relaxed) == Jqueued;
        if (mine) {
            unqueue(j->queue, j);
            j->state.store(Jrunning, std::memory_order_relaxed);
        }
        qunlock(&pool.lock);
        if (mine) {
            runhere(j);
            return;
        }
        stopiffailed();
        ewait(selfwake);
    }
}

void cancel(Job *j) {
    qlock(&pool.lock);
    if (j->state.load(std::memory_order_relaxed) == Jqueued) {
        unqueue(j->queue, j);
        j->state.store(Jidle, std::memory_order_relaxed);
    }
    qunlock(&pool.lock);
    while (j->state.load(std::memory_order_acquire) == Jrunning) {
        stopiffailed();
        ewait(selfwake);
    }
}

bool runqueued() {
    qlock(&pool.lock);
    Job *j = take();
    qunlock(&pool.lock);
    if (j == nullptr) return false;
    // Posted by a worker (a block for its merge): it is told as well.
    runhere(j);
    return true;
}

void waitwork() {
    stopiffailed();
    ewait(&pool.mainwake);
}

void park() {
    esignal(&pool.mainwake);
    vyr::Evobj never;
    for (;;) ewait(&never);
}

bool workersgone() {
    return pool.started && nworkers() == 0;
}

bool relieve() {
    if (isworker) return false;
    int n = nworkers();
    if (n == 0) return dropspares();
    pool.leave.fetch_add(1);
    esignal(&pool.work);
    while (nworkers() >= n) {
        esignal(&pool.work);
        waitwork();
    }
    return true;
}

void *getmem(void *p, size_t n) {
    for (;;) {
        void *q = vyr::realloc(p, n);
        if (q != nullptr) return q;
        if (!relieve()) outofmem();
    }
}

void retreat() {
    if (backtoloop != nullptr) longjmp(*backtoloop, 1);
}

} // namespace collate
