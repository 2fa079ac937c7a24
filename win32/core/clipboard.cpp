// The clipboard, opened by one thread at a time, and the movable memory its
// data lives in. The formats held here are the desktop's clipboard for the
// headless desktop; the display backend hands text to the user's desktop and
// reads it back from there.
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
HWND openwin, owner;
std::vector<std::pair<UINT, HGLOBAL>> &formats = *new std::vector<std::pair<UINT, HGLOBAL>>;
bool changed; // emptied since opened: the desktop gets the new formats at close

Block *blockof(HGLOBAL h) {
    auto it = blocks.find(h);
    return it == blocks.end() ? nullptr : it->second;
}

bool mine() {
    return isopen && openby == std::this_thread::get_id();
}

void dropformats() {
    for (auto &f : formats) GlobalFree(f.second);
    formats.clear();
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
    if (b == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->moveable) b->locks++;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    std::lock_guard<std::mutex> g(memlock);
    Block *b = blockof(h);
    if (b == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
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
    if (b == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->n;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    Block *b;
    {
        std::lock_guard<std::mutex> g(memlock);
        b = blockof(h);
        if (b == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return h;
        }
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
    isopen = true;
    openby = std::this_thread::get_id();
    openwin = win;
    changed = false;
    wbe::clipopen(formats);
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    if (changed) wbe::clipclose(formats);
    isopen = false;
    openwin = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> g(cliplock);
    if (!mine()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    dropformats();
    owner = openwin;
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
    if (!changed) {
        HGLOBAL h = wbe::clipget(format);
        if (h != nullptr) {
            formats.emplace_back(format, h);
            return h;
        }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

bool wcore::clipreplace(const std::vector<std::pair<UINT, std::string>> &f) {
    std::lock_guard<std::mutex> g(cliplock);
    if (isopen) return false;
    dropformats();
    owner = nullptr;
    for (auto &x : f) {
        HGLOBAL h = globalcopy(x.second.data(), x.second.size());
        if (h != nullptr) formats.emplace_back(x.first, h);
    }
    return true;
}

bool wcore::clippeek(UINT format, std::string *bytes) {
    std::lock_guard<std::mutex> g(cliplock);
    for (auto &f : formats)
        if (f.first == format) {
            size_t n = GlobalSize(f.second);
            const char *p = (const char *)GlobalLock(f.second);
            bytes->assign(p, n);
            GlobalUnlock(f.second);
            return true;
        }
    return false;
}
