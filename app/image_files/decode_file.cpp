/*
 * Decodes a file loaded whole into memory; a decoding failure stays in the bitmap's last status.
 */
#include "app/image_files/decode_file.h"

namespace Gdiplus {

std::unique_ptr<TGPBitmap> DecodeFile(const std::string& path) {
  vcl::TMemoryStream stream;
  stream.LoadFromFile(path);
  vcl::TStreamAdapter adapter(&stream);
  return std::make_unique<TGPBitmap>(&adapter);
}

}  // namespace Gdiplus
