#pragma once

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace blur {

// One box blur of radius r over a locked 32-bit ARGB image: rows from `image` into `scratch`,
// then columns from `scratch` back into `image`. Both records have the same width and height;
// each is addressed with its own Stride, and bytes past 4 x w in a row are never touched.
// Scratch is working space, of no use afterwards: one thread keeps only the rows that the column
// windows span at once there, as a ring, unless the image is wider than one strip of columns; a
// team mostly holds a ring for each thread and the rows between its bands there. Where neither
// fits, every row is made first, and a team that slides several strips lays rows of up to 4 MiB
// out strip by strip in a scratch whose Stride is 4 x w. Every output is the truncated mean of
// the clamped window of 2r + 1 pixels, for any r >= 0 (a negative r is taken as 0) and any line
// length, in time that does not grow with r. Allocates only the column totals and, for such a
// team, a row for each thread that makes rows, on the heap: at most 4 MiB per thread. More
// `threads` than one share out bands of rows, or rows and strips of columns; the bytes are the
// same.
void BoxBlurPass(const Gdiplus::BitmapData& image, const Gdiplus::BitmapData& scratch,
                 std::int32_t w, std::int32_t h, std::int32_t r, int threads = 1);

}  // namespace blur
