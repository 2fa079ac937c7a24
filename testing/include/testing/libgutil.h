// Shared by libg's tests: seeded randomness, random pixels, comparisons.
#pragma once

#include "libg/draw/bitmap.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace libgtest {

using Rng = std::mt19937;

int uniform(Rng &rng, int lo, int hi); // lo..hi inclusive
libg::Point randpt(Rng &rng, libg::Rect r);
// Bytes of b's pixel data, padding included, and a copy of them.
size_t databytes(const libg::Bitmap *b);
std::vector<uint8_t> data(const libg::Bitmap *b);
// A copy of b, pixels, padding and clip rectangle alike, for a model to draw in.
libg::Bitmap *clone(const libg::Bitmap *b);
// Every data byte of b set at random (bits outside r included).
void scramble(libg::Bitmap *b, Rng &rng);
uint64_t checksum(const libg::Bitmap *b);
// A formatted string, through the runtime's verbs (%P and %R installed).
std::string fmt(const char *f, ...);
std::string str(libg::Rect r);

} // namespace libgtest
