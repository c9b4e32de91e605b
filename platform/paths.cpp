#include "platform/system.h"

#include "platform/paths.h"

namespace vesmira::platform {
namespace {

// Position just after the last separator (0 when there is none).
std::size_t NameStart(const std::string& path) {
  const auto pos = path.find_last_of(kWindowSeparators);
  return pos == std::string::npos ? 0 : pos + 1;
}

}  // namespace

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const std::size_t start = NameStart(path);
  const auto dot = path.find_last_of('.');
  if (dot != std::string::npos && dot >= start) return path.substr(0, dot) + extension;
  return path + extension;
}

std::string ExtractFileDir(const std::string& path) {
  std::size_t start = NameStart(path);
  // Keep a root ("/", "C:\", "C:") as it is; drop the separator otherwise.
  bool root = start <= 1 || path[start - 1] == ':';
#ifdef _WIN32
  if (start == 3 && path[1] == ':') root = true;
#endif
  if (!root) --start;
  return path.substr(0, start);
}

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

}  // namespace vesmira::platform
