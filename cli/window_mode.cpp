/*
 * Serves --window and --letters-only. WindowDetect reports an open or detection failure and
 * returns false; otherwise it prints the file's name and "UTF-8", "UTF-16" or a charset's list
 * text to standard output. WindowList prints each row number with its text, and WindowCharset
 * matches a name by ParseCharset first, then against the list texts exactly.
 */
#include "cli/window_mode.h"

#include "cli/cli_names.h"
#include "cli/input.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "conversion/letters/convert_file.h"
#include "platform/console.h"

namespace vesmira::cli {

bool WindowDetect(const std::string& input, Reporter& r) {
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  const DetectResult detected = DetectStream(in, size);
  if (!detected.ok) {
    r.Error(input, kOpenInputError, detected.reason);
    return false;
  }
  if (detected.unicode != UnicodeKind::kNone) {
    platform::WriteText(1, ShowName(input) + ": " + (detected.unicode == UnicodeKind::kUtf16 ? "UTF-16" : "UTF-8") +
                               '\n');
    return true;
  }
  platform::WriteText(1, ShowName(input) + ": " + std::string(CharsetListText(detected.charset)) + '\n');
  return true;
}

void WindowList() {
  for (int i = 0; i < kCharsetCount; ++i)
    platform::WriteText(1, std::to_string(i) + ' ' + std::string(CharsetListText(i)) + '\n');
}

std::optional<int> WindowCharset(const std::string& name) {
  if (auto row = ParseCharset(name)) return row;
  for (int i = 0; i < kCharsetCount; ++i) {
    if (name == CharsetListText(i)) return i;
  }
  return std::nullopt;
}

}  // namespace vesmira::cli
