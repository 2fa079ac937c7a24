// The clipboard, opened by one thread at a time, and the movable memory its
// data lives in. The desktop holds the clipboard; the core holds only what a
// thread of ours put there or read from it since it opened it, and gives the
// desktop what was put there when the thread closes it.
#include "core.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

struct Block {
    size_t n;
    unsigned locks;
    bool moveable;
    uint8_t *data;
};

std::mutex memlock;
std::unordered_map<HGLOBAL, Block *> &blocks = *new std::unordered_map<HGLOBAL, Block *>;

std::mutex cliplock; // over everything below
bool isopen;
std::thread::id openby;
// Kept until the clipboard is opened again, so that a handle it gave out
// stays good while its thread has the clipboard open.
std::vector<std::pair<UINT, HGLOBAL>> &formats = *new std::vector<std::pair<UINT, HGLOBAL>>;
bool changed; // emptied since opened: the desktop gets the new formats at close

// The block of a handle, or null with ERROR_INVALID_HANDLE; the caller holds
// memlock.
Block *blockof(HGLOBAL h) {
    auto it = blocks.find(h);
    if (it != blocks.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool mine() {
    return isopen && openby == std::this_thread::get_id();
}

void dropformats() {
    for (auto &f : formats) GlobalFree(f.second);
    formats.clear();
}

std::string bytesof(HGLOBAL h) {
    size_t n = GlobalSize(h);
    const char *p = (const char *)GlobalLock(h);
    std::string b(p != nullptr ? p : "", p != nullptr ? n : 0);
    GlobalUnlock(h);
    return b;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t n) {
    uint8_t *data = (uint8_t *)(flags & GMEM_ZEROINIT ? calloc(n ? n : 1, 1) : malloc(n ? n : 1));
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block *b = new Block{n, 0, (flags & GMEM_MOVEABLE) != 0, data};
    HGLOBAL h = b->moveable ? (HGLOBAL)b : (HGLOBAL)data;
    std::lock_guard<std::mutex> g(memlock);
    blocks[h] = b;
    return h;
}

LPVOID GlobalLock(HGLOBAL h) {
    std::lock_guard<std::mutex> g(memlock);
    Block *b = blockof(h);
    if (b == nullptr) return nullptr;
    if (b->moveable) b->locks++;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    std::lock_guard<std::mutex> g(memlock);
    Block *b = blockof(h);
    if (b == nullptr) return FALSE;
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--b->locks > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

size_t GlobalSize(HGLOBAL h) {
    std::lock_guard<std::mutex> g(memlock);
    Block *b = blockof(h);
    if (b == nullptr) return 0;
    return b->n;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    Block *b;
    {
        std::lock_guard<std::mutex> g(memlock);
        b = blockof(h);
        if (b == nullptr) return h;
        blocks.erase(h);
    }
    free(b->data);
    delete b;
    return nullptr;
}

HGLOBAL wcore::globalcopy(const void *p, size_t n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (h == nullptr) return nullptr;
    memcpy(GlobalLock(h), p, n);
    GlobalUnlock(h);
    return h;
}

BOOL OpenClipboard(HWND win) {
    if (win != nullptr && !IsWindow(win)) return FALSE;
    std::lock_guard<std::mutex> g(cliplock);
    if (isopen && !mine()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (isopen) return TRUE; // opened again by its thread: what it did so far stays
    isopen = true;
    openby = std::this_thread::get_id();
    changed = false;
    dropformats();
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    if (changed) {
        desktop::Clipformats f;
        for (auto &x : formats) f.emplace_back(x.first, bytesof(x.second));
        desktop::clipput(f);
    }
    isopen = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    dropformats();
    changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (data == nullptr || GlobalSize(data) == 0) { // rendering on request is not offered
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (auto &f : formats)
        if (f.first == format) {
            if (f.second != data) GlobalFree(f.second);
            f.second = data;
            changed = true;
            return data;
        }
    formats.emplace_back(format, data);
    changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    for (auto &f : formats)
        if (f.first == format) return f.second;
    std::string bytes;
    if (!changed && desktop::clipget(format, &bytes)) {
        HGLOBAL h = wcore::globalcopy(bytes.data(), bytes.size());
        if (h != nullptr) {
            formats.emplace_back(format, h);
            return h;
        }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

bool wcore::clipbyother(const std::function<void()> &change) {
    std::lock_guard<std::mutex> g(cliplock);
    if (isopen) return false;
    change();
    return true;
}
