#pragma once
// Source-over compositing of one row of pixels onto another, colour not premultiplied.

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

// Composites `count` pixels of `source` over `destination`, each in its own supported format.
// Opaque formats read as alpha 255 and stay opaque. The result is exact wherever the source
// is opaque or the destination transparent (the destination becomes the source, alpha
// included, even when the source alpha is 0) and elsewhere where the source alpha is 0 (the
// destination stays as it was); in between, every byte is the correctly rounded value of the
// source-over formula.
void CompositeRow(const std::uint8_t* source, PixelFormat sourceFormat, std::uint8_t* destination,
                  PixelFormat destinationFormat, std::int32_t count);

}  // namespace Gdiplus
