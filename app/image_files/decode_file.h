#pragma once
// Decoding an image file: the memory stream that holds its bytes, the adapter the imaging
// layer reads through, and the bitmap decoded from it, which keeps none of the encoded bytes.

#include <memory>
#include <string>

#include "app/imaging/gp_image.h"
#include "app/rtl/memory_stream.h"

namespace Gdiplus {

// The bitmap decoded from the file's bytes. Raises what TMemoryStream::LoadFromFile raises
// when the file cannot be read.
std::unique_ptr<TGPBitmap> DecodeFile(const std::string& path);

}  // namespace Gdiplus
