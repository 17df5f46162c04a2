#pragma once
// The alpha-weighted blurs on a locked 32-bit ARGB rectangle, in place. A straight blur lets
// the colour of transparent pixels bleed into visible ones, as dark or coloured fringes
// around shapes on a transparent background; weighting each colour by its alpha lets a
// transparent pixel lend no colour at all. Exactly, in integers, for both filters:
//
// 1. Premultiply: P = alpha x colour (0..65025) for each pixel and colour channel.
// 2. Run the filter's own sequence of truncated-mean box passes (the running sum: rows b
//    times, then columns b times, radius a; the three-pass blur: radii r - 1, r - 1 and r,
//    passes of radius 0 or less left out) on the three P channels, kept in 16-bit lanes and
//    never reduced to 8 bits, and on alpha, whose bytes thus come out as the straight blur's.
// 3. Unpremultiply: colour = alpha' == 0 ? 0 : min(255, floor(P' / alpha')).
//
// An opaque pure colour on any transparent background stays that pure colour wherever
// alpha' > 0: a channel of 0 has P = 0 everywhere, so P' = 0; a channel of 255 has
// P = 255 x alpha everywhere, and a truncated mean keeps P >= 255 x alpha (the mean of P is
// at least 255 times the mean of alpha, and its floor at least 255 times that mean's floor),
// so the quotient is at least 255, clamped to 255. The background's colour, multiplied by
// alpha 0, never enters. A sequence of no passes leaves the image as it is, as in straight
// mode.
//
// Working memory: a plane of 8 bytes per pixel (on one thread, one box of one pass each way
// holds only the rows its columns still read), a copy of one row of it per thread and a ring
// of rows for the columns, each thread's own at most about 4 MiB beyond its row (a phase
// that would need more runs on one thread). All of it is had before any byte of the image
// changes; std::bad_alloc otherwise. Time does not grow with the radius; the bytes do not
// depend on `threads`. Bytes past 4 x Width of a row are never touched.

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace blur {

// The running-sum blur weighted by alpha; a <= 0 or b <= 0 leave the bytes as they are.
void WeightedRunningSumPixels(const Gdiplus::BitmapData& data, std::int32_t a, std::int32_t b,
                              int threads);

// The three-pass blur weighted by alpha; r <= 0 leaves the bytes as they are.
void WeightedThreePassPixels(const Gdiplus::BitmapData& image, std::int32_t r, int threads);

}  // namespace blur
