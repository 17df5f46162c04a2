#pragma once
// Turns and mirrors pixels the way an EXIF orientation (see exif_orientation.h) says the
// stored rows are to be shown: the result is the picture as seen, which needs no orientation.

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// `source` (a locked 24bppRGB, 32bppRGB or 32bppARGB rectangle) turned for `orientation`
// (1 to 8) into `out`, of the same format; 5 to 8 swap the width and the height.
// InvalidParameter for another orientation or format, OutOfMemory when `out` cannot be had.
Status OrientPixels(const BitmapData& source, int orientation, PixelBuffer& out);

}  // namespace Gdiplus
