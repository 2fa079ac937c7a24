// The clock's pictures, compiled in, in the byte layout of 1-bit bitmap rows:
// bytes left to right, the leftmost pixel in the most significant bit, 1 black.
// catpicture is generated at build time from the text picture cat.txt.
#pragma once

namespace purrdial {

enum {
    CATWIDTH = 150,
    CATHEIGHT = 300,
    CATROWBYTES = 19, // the last two bits of each row are not part of the picture
    CATBYTES = CATROWBYTES * CATHEIGHT,
};

// The cat seen from the front, the clock face on its belly; rows 211 and
// below are left white for the tail poses.
extern const unsigned char catpicture[CATBYTES];

} // namespace purrdial
