#include "widgets/strings.h"

#include <cstdint>

#include "platform/file_io.h"
#include "platform/utf16.h"
#include "widgets/exception.h"

namespace vesmira::widgets {
namespace {

std::string FromUtf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
  }
  return platform::Utf16ToUtf8Lossy(units);
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), true);
  else if (!IsValidUtf8(bytes)) {
    // No mark and not UTF-8: an 8-bit text, shown as Latin-1.
    std::u16string latin1;
    latin1.reserve(bytes.size());
    for (const char c : bytes) latin1.push_back(static_cast<std::uint8_t>(c));
    return platform::Utf16ToUtf8(latin1);
  }
  return std::string(bytes);
}

void TStrings::Clear() {
  lines_.clear();
  Notify(Change::Cleared);
}

void TStrings::Add(std::string line) {
  lines_.push_back(std::move(line));
  Notify(Change::Added);
}

std::string TStrings::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  lines_.clear();
  Split(text);
  Notify(Change::Replaced);
}

void TStrings::AddText(std::string_view text) {
  Split(text);
  Notify(Change::Added);
}

void TStrings::Split(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines_.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines_.emplace_back(text.substr(start));
}

void TStrings::LoadFromFile(const std::string& path) {
  std::string bytes, reason;
  if (!platform::ReadWholeFile(path, &bytes, &reason))
    throw Exception("Cannot open file \"" + path + "\". " + reason);
  SetText(DecodeTextFile(bytes));
}

}  // namespace vesmira::widgets
