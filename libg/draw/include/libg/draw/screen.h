// The screen bitmap, the lock over it, and the record of what changed on it:
// every drawing operation reports the area it is about to change to bdirty,
// which keeps one changed rectangle until the window library copies it to
// the window.
#pragma once

#include "libg/draw/bitmap.h"
#include "vyr/vyr.h"

#include <cstdint>

namespace libg {

extern Bitmap screen;
// Over screen (its record, pixels and changed area) against the exit flush,
// which runs on whichever thread ends the program: held by every operation
// that changes screen or may move its pixels (drawing into screen, bitmap
// allocation and release, which compact the arenas, the flushes, the
// reshape). It is taken before evlock and winlock, never inside them.
extern vyr::QLock scrlock;
// Holds scrlock while it lives, when b is screen (the default: always) and
// the calling thread does not hold it already: operations nest.
class Scrhold {
  public:
    explicit Scrhold(const Bitmap *b = &screen);
    ~Scrhold();
    Scrhold(const Scrhold &) = delete;
    Scrhold &operator=(const Scrhold &) = delete;

  private:
    bool took;
};
// Lets go of scrlock if the calling thread holds it, on a way out of the
// program from inside an operation: the exit flush, maybe already waiting
// on another thread, takes it again.
void scrlockdrop();

// Set by the program: copy every change at once, or always merge changes.
extern int32_t dirtyimmediate;
extern int32_t dirtyalways;

// Records that r of b is about to change; only screen's changes count. A
// change far from the changed rectangle sends that rectangle first.
void bdirty(Bitmap *b, Rect r);
// Where bdirty sends a changed rectangle of screen it stops merging: the
// copy to the window, which the window library installs as it is linked in.
// Null (nothing sent) in a program without windows.
extern void (*scrsend)(Rect r);

} // namespace libg
