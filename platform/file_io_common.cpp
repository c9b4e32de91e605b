/*
 * Whole-file helpers over SafeWriter and InputFile: one writes a string as a file's entire new
 * content, the other reads a file into memory under a byte limit.
 */
#include "platform/file_io.h"

#include "language/texts.h"

namespace vesmira::platform {

bool WriteFileSafely(const std::string& target, const std::string& content, std::string* reason) {
  SafeWriter writer;
  if (!writer.Open(target, reason)) return false;
  if (!writer.Write(content.data(), content.size(), reason)) {
    // Removing the temporary file here leaves the target as it was.
    writer.Abort();
    return false;
  }
  return writer.Commit(reason);
}

bool ReadWholeFile(const std::string& path, std::string* content, std::string* reason,
                   std::size_t max_bytes) {
  InputFile in;
  if (!in.Open(path, reason)) return false;
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::int64_t got = in.Read(buffer, sizeof buffer, reason);
    if (got < 0) return false;
    if (got == 0) break;
    // Checked before appending, so data never passes max_bytes, and *content stays untouched on
    // any failure.
    if (data.size() + static_cast<std::size_t>(got) > max_bytes) {
      if (reason != nullptr) *reason = language::Tr(N_("File too large"));
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  *content = std::move(data);
  return true;
}

}  // namespace vesmira::platform
