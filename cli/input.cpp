#include "cli/input.h"

#include <algorithm>
#include <map>

#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "platform/file_ops.h"

namespace vesmira::cli {
namespace {

std::map<std::string, std::string>& WalkRoots() {
  static std::map<std::string, std::string> roots;
  return roots;
}

}  // namespace

void NoteWalkRoot(const std::string& file, const std::string& root) { WalkRoots()[file] = root; }

const std::string* WalkRootOf(const std::string& file) {
  const auto found = WalkRoots().find(file);
  return found == WalkRoots().end() ? nullptr : &found->second;
}

bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r) {
  std::string reason;
  // A regular file was measured as it was opened.
  const auto measure = [&] { return in.Stamp().valid ? in.Stamp().size : in.Size(&reason); };
  if (path == "-") {
    *size = -1;
    if (in.OpenStdin()) return true;
  } else if (const std::string* root = WalkRootOf(path)) {
    if (in.OpenBelow(*root, path, &reason)) {
      *size = measure();
      if (*size >= 0) return true;
    }
  } else if (const auto kind = platform::KindOf(path); kind == platform::PathKind::kFolder) {
    reason = language::Tr("a folder; -r converts the files below it");
  } else if (kind == platform::PathKind::kOther) {
    // A pipe (named, or a process substitution's /dev/fd/N) or a device:
    // read as a stream, as standard input is.
    *size = -1;
    if (in.OpenStream(path, &reason)) return true;
  } else if (in.Open(path, &reason)) {
    *size = measure();
    if (*size >= 0) return true;
  }
  r.Error(path, kOpenInputError, reason);
  return false;
}

bool ReadUpTo(platform::InputFile& in, std::size_t limit, std::string* bytes, std::string* reason) {
  bytes->clear();
  for (;;) {
    const std::size_t old = bytes->size();
    // Growing: a small file's start is not read into a cleared megabyte.
    std::size_t want = std::clamp(old, std::size_t{16} << 10, std::size_t{1} << 20);
    if (limit != 0) {
      if (old >= limit) return true;
      want = std::min(want, limit - old);
    }
    bytes->resize(old + want);
    const std::int64_t n = in.Read(bytes->data() + old, want, reason);
    bytes->resize(old + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace vesmira::cli
