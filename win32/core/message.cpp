// Each thread's message queue and loop: posting, sending across threads,
// paint messages when nothing else waits, the quit message, dispatching and
// the default window procedure.
#include "core.h"

#include <algorithm>
#include <ctime>

namespace wcore {

namespace {

// Guards the list alone; what is inside a queue is guarded by that queue's own m.
std::mutex queueslock;
std::vector<Queue *> &queues = *new std::vector<Queue *>; // every queue made, never freed

// Takes the sender's queue mutex, the one send() holds while it tests done, so the answer cannot
// slip in between that test and the sleep.
void reply(Sent *s, LRESULT r) {
    // Once done is set the sender may return, and s (on its stack) is gone.
    Queue *from = s->from;
    {
        std::lock_guard<std::mutex> g(from->m);
        s->result = r;
        s->done = true;
    }
    wake(from);
}

// Runs one message sent to q; lk is held on entry and on return.
void runsent(Queue *q, std::unique_lock<std::mutex> &lk) {
    Sent *s = q->sent.front();
    // Taken off before the lock is released: the window procedure may itself send or fetch
    // messages, and a nested call would otherwise run this one again.
    q->sent.pop_front();
    lk.unlock();
    reply(s, callproc(s->hwnd, s->msg, s->wparam, s->lparam));
    lk.lock();
}

// A thread that ends answers what was sent to it and takes no more.
struct Holder {
    Queue *q = nullptr;
    ~Holder() {
        if (q == nullptr) return;
        std::deque<Sent *> pending;
        {
            std::lock_guard<std::mutex> g(q->m);
            // Set under the same lock as the tests in postto() and send(), so nothing joins the
            // queue after it has been emptied.
            q->dead = true;
            q->posted.clear();
            pending.swap(q->sent);
        }
        // Answered with 0 and outside q->m, because reply() locks the sender's queue. Without this
        // the senders would wait for ever.
        for (Sent *s : pending) reply(s, 0);
        q->idlecv.notify_all();
    }
};

thread_local Holder holder;

// Queues a message and wakes the loop. Clearing idle in the same locked step keeps waitidle() from
// seeing an idle thread that has work waiting.
bool postto(Queue *q, const MSG &m) {
    {
        std::lock_guard<std::mutex> g(q->m);
        if (q->dead) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        q->posted.push_back(m);
        q->idle = false;
    }
    wake(q);
    return true;
}

// Locks wndlock for the pointer position, so callers must not hold it.
MSG makemsg(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    MSG m{hwnd, msg, wparam, lparam, GetTickCount(), {}, FALSE};
    std::lock_guard<std::mutex> g(wndlock);
    m.pt = input.pointer;
    return m;
}

BOOL post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Without a window the message goes to the calling thread's own queue.
    if (hwnd == nullptr) return postto(myqueue(), makemsg(nullptr, msg, wparam, lparam));
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        q = w->q;
    }
    // The queue can be used after wndlock is released because queues are never freed; one whose
    // thread has ended is refused by its dead flag.
    return postto(q, makemsg(hwnd, msg, wparam, lparam));
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return 0;
        q = w->q;
    }
    // A window of this thread is called directly, ahead of whatever is queued.
    if (q->tid == std::this_thread::get_id()) return callproc(hwnd, msg, wparam, lparam);
    Queue *me = myqueue();
    // Lives on this stack, so this function must not return between queueing it and seeing done
    // set.
    Sent s{hwnd, msg, wparam, lparam, me};
    {
        std::lock_guard<std::mutex> g(q->m);
        if (q->dead) return 0;
        q->sent.push_back(&s);
        q->idle = false;
    }
    wake(q);
    // Messages sent to this thread meanwhile are handled, so that two
    // threads sending to each other do not wait for ever.
    std::unique_lock<std::mutex> lk(me->m);
    while (!s.done) {
        if (!me->sent.empty())
            runsent(me, lk);
        else
            wait(me, lk);
    }
    return s.result;
}

bool ismouse(UINT m) {
    return m >= WM_MOUSEMOVE && m <= WM_MBUTTONUP;
}

bool matches(const MSG &m, HWND hwnd, UINT min, UINT max) {
    // The quit message passes any filter, so a loop reading one window still ends. A range of 0 to
    // 0 lets every message through.
    if (m.message == WM_QUIT) return true;
    if (hwnd != nullptr && m.hwnd != hwnd) return false;
    return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

// Looks in a fixed order: sent messages, posted ones, the quit flag, then painting. Failure gives
// -1, which is not zero, so a loop testing only for zero goes on.
BOOL getmessage(MSG *msg, HWND hwnd, UINT min, UINT max) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd != nullptr && !IsWindow(hwnd)) return -1;
    Queue *q = myqueue();
    std::unique_lock<std::mutex> lk(q->m);
    for (;;) {
        // The lock was released while the message ran, so the search starts again from the top.
        if (!q->sent.empty()) {
            runsent(q, lk);
            continue;
        }
        auto it = std::find_if(q->posted.begin(), q->posted.end(),
                               [&](const MSG &m) { return matches(m, hwnd, min, max); });
        if (it != q->posted.end()) {
            *msg = *it;
            q->posted.erase(it);
            // Released before the window procedure is called, which may post to this same queue.
            lk.unlock();
            // The pointer moving over a window asks it for its cursor first,
            // unless a window has the mouse captured.
            if (ismouse(msg->message) && msg->hwnd != nullptr) {
                bool captured;
                {
                    std::lock_guard<std::mutex> g(wndlock);
                    captured = capturewin != nullptr;
                }
                if (!captured)
                    callproc(msg->hwnd, WM_SETCURSOR, (WPARAM)msg->hwnd,
                             (LPARAM)(HTCLIENT | (DWORD)msg->message << 16));
            }
            return msg->message != WM_QUIT;
        }
        // Looked at only after the posted messages that match, so those are handled before the
        // loop ends. The flag is cleared, so one request gives one quit message.
        if (q->quit) {
            q->quit = false;
            *msg = MSG{nullptr, WM_QUIT, (WPARAM)q->quitcode, 0, GetTickCount(), {}, FALSE};
            return 0;
        }
        // Paint messages are never queued but made from the window's invalid area. Until
        // BeginPaint empties that area, each further call may return the same window again.
        if (min == 0 && max == 0 ? true : WM_PAINT >= min && WM_PAINT <= max) {
            HWND p;
            {
                // Here wndlock is taken while q->m is held. The other functions release wndlock
                // before locking a queue; taking the two the other way round could deadlock.
                std::lock_guard<std::mutex> g(wndlock);
                p = paintable(q, hwnd);
            }
            if (p != nullptr) {
                *msg = MSG{p, WM_PAINT, 0, 0, GetTickCount(), {}, FALSE};
                return TRUE;
            }
        }
        // Nothing is left to do, so threads in waitidle() may go on. Whoever adds work clears the
        // flag again under q->m.
        q->idle = true;
        q->idlecv.notify_all();
        wait(q, lk);
        q->idle = false;
    }
}

// A message for a window that is gone, or that belongs to another thread, is dropped and gives 0,
// so window procedures stay on their owner's thread.
LRESULT dispatch(const MSG *msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(msg->hwnd);
        if (w == nullptr || !onowner(w)) return 0;
    }
    return callproc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT defproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Needed even though nothing is drawn: BeginPaint empties the invalid area, and without it
        // getmessage() would make WM_PAINT again and again.
        if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return erasebackground(hwnd);
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE) SetFocus(hwnd);
        return 0;
    case WM_SETCURSOR: {
        // There is no frame of our own to tell apart: the client area's
        // cursor is shown wherever the pointer is.
        HCURSOR c;
        {
            std::lock_guard<std::mutex> g(wndlock);
            Wnd *w = lookup(hwnd);
            if (w == nullptr) return FALSE;
            c = w->cls->cursor;
        }
        // Called outside the block above, as SetCursor locks wndlock itself.
        if (c != nullptr) SetCursor(c);
        return TRUE;
    }
    }
    return 0;
}

} // namespace

// The caller holds lk and tests its condition again afterwards, since a wake does not say what
// happened. A queue with input set sleeps in the desktop, so that input ends the wait too.
void wait(Queue *q, std::unique_lock<std::mutex> &lk) {
    if (q->input)
        desktop::waitinput(lk);
    else
        q->cv.wait(lk);
}

// Reaches both kinds of sleeper in wait(): those on the condition variable and the one in the
// desktop.
void wake(Queue *q) {
    q->cv.notify_all();
    if (q->input) desktop::wakeinput();
}

void waitidle(HWND hwnd) {
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return;
        q = w->q;
    }
    std::unique_lock<std::mutex> lk(q->m);
    // A dead queue counts as idle, or the wait would outlast the thread that was to end it.
    q->idlecv.wait(lk, [&] { return q->idle || q->dead; });
}

Queue *myqueue() {
    // Made on the thread's first use and found again through its thread-local holder, whose
    // destructor marks it dead.
    if (holder.q == nullptr) {
        Queue *q = new Queue;
        q->tid = std::this_thread::get_id();
        std::lock_guard<std::mutex> g(queueslock);
        queues.push_back(q);
        holder.q = q;
    }
    return holder.q;
}

bool onowner(const Wnd *w) {
    return w->q->tid == std::this_thread::get_id();
}

// The procedure is looked up under wndlock but called without it, so it may use any window
// function. A window already gone gives 0.
LRESULT callproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return 0;
        proc = w->cls->proc;
    }
    return proc(hwnd, msg, wparam, lparam);
}

BOOL postinput(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Queue *q;
    // Made before the lock below, because makemsg() takes wndlock and the mutex is not recursive.
    MSG m = makemsg(hwnd, msg, wparam, lparam);
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(hwnd);
        if (w == nullptr) return FALSE;
        q = w->q;
        // Kept in the message so that TranslateMessage uses the Control key as it was when the
        // input came, not as it is when the loop gets to it.
        m.control = input.control;
    }
    return postto(q, m);
}

} // namespace wcore

using namespace wcore;

BOOL GetMessageA(MSG *msg, HWND hwnd, UINT min, UINT max) {
    return getmessage(msg, hwnd, min, max);
}

BOOL GetMessageW(MSG *msg, HWND hwnd, UINT min, UINT max) {
    return getmessage(msg, hwnd, min, max);
}

BOOL TranslateMessage(const MSG *msg) {
    if (msg == nullptr || msg->message != WM_KEYDOWN || msg->hwnd == nullptr) return FALSE;
    bool control = msg->control;
    Queue *q;
    {
        std::lock_guard<std::mutex> g(wndlock);
        Wnd *w = lookup(msg->hwnd);
        if (w == nullptr) return FALSE;
        q = w->q;
    }
    WPARAM vk = msg->wParam, c;
    switch (vk) {
    case VK_RETURN: c = control ? 10 : 13; break;
    case VK_BACK: c = control ? 127 : 8; break;
    case VK_TAB: c = 9; break;
    case VK_ESCAPE: c = 27; break;
    default:
        // Plain letters give no character here; typed() posts those. Control with C gives 67 - 65
        // + 1 = 3.
        if (!control || vk < 'A' || vk > 'Z') return FALSE;
        c = vk - 'A' + 1;
    }
    MSG m = *msg;
    m.message = WM_CHAR;
    m.wParam = c;
    // The character is the next message the loop sees.
    {
        std::lock_guard<std::mutex> g(q->m);
        q->posted.push_front(m);
        q->idle = false;
    }
    wake(q);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG *msg) {
    return dispatch(msg);
}
LRESULT DispatchMessageW(const MSG *msg) {
    return dispatch(msg);
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return send(hwnd, msg, wparam, lparam);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return send(hwnd, msg, wparam, lparam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return post(hwnd, msg, wparam, lparam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return post(hwnd, msg, wparam, lparam);
}

void PostQuitMessage(int code) {
    Queue *q = myqueue();
    {
        std::lock_guard<std::mutex> g(q->m);
        // A flag, not a posted message, so it cannot overtake what is already queued.
        q->quit = true;
        q->quitcode = code;
        q->idle = false;
    }
    wake(q);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return defproc(hwnd, msg, wparam, lparam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return defproc(hwnd, msg, wparam, lparam);
}

DWORD GetTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // 5 s and 250000000 ns give 5250. The cast to 32 bits makes the count wrap after about 49.7
    // days, so compare times by unsigned difference.
    return (DWORD)((uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}
