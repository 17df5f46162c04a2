#pragma once
// Moves pixels between the toolkit's images and the imaging layer's buffers, in the byte
// orders the layer promises. Private to the codecs.

#include <QImage>

#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Images with alpha become PixelFormat32bppARGB (not premultiplied), Format_RGB32 becomes
// PixelFormat32bppRGB, everything else PixelFormat24bppRGB.
Status CopyToPixelBuffer(const QImage& decoded, PixelBuffer& out);

}  // namespace Gdiplus
