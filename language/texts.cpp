/*
 * Translates English messages into Lithuanian through a binary search over a table sorted by its
 * English text. Tr uses the table only when the user's language is Lithuanian and otherwise
 * returns the text unchanged. Format fills in numbered placeholders, and ErrorText passes the C
 * library's error text through Tr.
 */
#include "language/texts.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "language/language.h"

namespace vesmira::language {
namespace {

struct Entry {
  std::string_view english;
  const char* lithuanian;
};

// Sorted by the English text, byte by byte.
constexpr Entry kLithuanian[] = {
#include "texts_lt.inc"
};

// The messages of the C library for the errors that file work meets, in its
// own English words, so that the catalogue holds them.
[[maybe_unused]] constexpr const char* kSystemErrors[] = {
    N_("No such file or directory"), N_("Permission denied"), N_("Is a directory"),
    N_("No space left on device"), N_("Read-only file system"), N_("File exists"), N_("Not a directory"),
    N_("Too many levels of symbolic links"), N_("Operation not permitted"), N_("File too large"),
    N_("Input/output error"), N_("Text file busy"), N_("Illegal seek"), N_("Cannot allocate memory"),
    N_("Bad file descriptor"), N_("Invalid argument"), N_("Disk quota exceeded"),
    N_("Resource temporarily unavailable"), N_("Broken pipe"), N_("Invalid cross-device link"),
    N_("Directory not empty"), N_("Operation not supported"), N_("Function not implemented"),
    N_("Stale file handle"), N_("Value too large for defined data type"), N_("File name too long"),
    N_("Device or resource busy"), N_("No such device or address"), N_("Too many open files"),
    N_("No such device"), N_("Interrupted system call"), N_("Structure needs cleaning"),
};

}  // namespace

const char* LithuanianOf(std::string_view text) {
  // lower_bound relies on the table being sorted byte by byte, as string_view compares; text with
  // no entry gives nullptr.
  const auto* it = std::lower_bound(std::begin(kLithuanian), std::end(kLithuanian), text,
                                    [](const Entry& e, std::string_view t) { return e.english < t; });
  return it != std::end(kLithuanian) && it->english == text ? it->lithuanian : nullptr;
}

std::string Tr(std::string_view text) {
  if (UserLanguage() == Language::kLithuanian) {
    // Text with no translation falls back to the English.
    if (const char* lt = LithuanianOf(text)) return lt;
  }
  return std::string(text);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only single-digit placeholders that name an existing argument are replaced. For example,
    // "{1} of {0}" with args "a" and "b" gives "b of a", while "{5}" with two args is copied as it
    // stands.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
        pattern[i + 1] <= '9' && static_cast<std::size_t>(pattern[i + 1] - '0') < args.size()) {
      out += *(args.begin() + (pattern[i + 1] - '0'));
      i += 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The lookup uses strerror's text as the key, so it finds a translation only when that text
// matches an English entry.
std::string ErrorText(int error_number) { return Tr(std::strerror(error_number)); }

}  // namespace vesmira::language
