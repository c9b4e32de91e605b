/*
 * Keeps a list of text lines that reports each change to its owner, splits incoming text at CR LF,
 * LF or CR, and turns a file's bytes into UTF-8 by its byte-order mark or its content. Each
 * changing method edits lines_ first and only then calls the change callback, so the callback sees
 * the new lines.
 */
#include "widgets/strings.h"

#include <cstdint>

#include "conversion/base/utf8.h"
#include "platform/file_io.h"
#include "platform/utf16.h"
#include "widgets/exception.h"

namespace vesmira::widgets {
namespace {

// Pairs the bytes into UTF-16 units; an odd trailing byte is dropped, so 5 bytes give 2 units.
std::string FromUtf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
  }
  return platform::Utf16ToUtf8Lossy(units);
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  // After a UTF-8 mark the rest is returned as it is, without the validity check below.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), true);
  else if (!utf8::IsValid(bytes)) {
    // No mark and not UTF-8: an 8-bit text, shown as Latin-1.
    std::u16string latin1;
    latin1.reserve(bytes.size());
    // Each byte becomes the code unit of the same value, so 0xE9 becomes U+00E9.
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

// For example "a\r\nb\n\nc" gives "a", "b", "", "c"; a final break adds no empty line, so
// SetText(Text()) gives back the same lines.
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
  // A read failure throws before SetText, so the lines stay as they were.
  if (!platform::ReadWholeFile(path, &bytes, &reason))
    throw Exception("Cannot open file \"" + path + "\". " + reason);
  SetText(DecodeTextFile(bytes));
}

}  // namespace vesmira::widgets
