#include "app/rtl/sysutils.h"

#include <filesystem>
#include <system_error>

namespace vcl {

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return fileName;
  std::error_code error;
  // absolute() only prefixes the working directory; lexically_normal() then folds "." and
  // ".." without asking the file system, so symbolic links stay as they are written.
  const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
  // Without a working directory (it was removed under us) the name is the best we have.
  if (error) return fileName;
  return absolute.lexically_normal().string();
}

}  // namespace vcl
