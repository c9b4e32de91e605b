#include "platform/utf16.h"

#include <cstdint>
#include <cstring>

#include "conversion/base/utf8.h"

namespace vesmira::platform {
namespace {

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

template <class Unit>
std::string Encode(std::basic_string_view<Unit> text, bool lossy = false) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = static_cast<char16_t>(text[i]);
    if (IsHigh(u) && i + 1 < text.size() && IsLow(static_cast<char16_t>(text[i + 1]))) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (lossy && (IsHigh(u) || IsLow(u))) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

template <class Unit>
bool Decode(std::string_view text, std::basic_string<Unit>* out, bool lossy) {
  out->clear();
  out->reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII eight bytes at a time: most of any text.
    std::uint64_t eight;
    if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080ull) == 0)) {
      for (int k = 0; k < 8; ++k) out->push_back(static_cast<Unit>(text[i + k]));
      i += 8;
      continue;
    }
    // A lone surrogate's three-byte form is read as its code. An invalid or
    // cut piece is the lead and the continuation bytes that still fitted it.
    const utf8::Read r = utf8::ReadChar(text, i, utf8::Surrogates::kAccept);
    bool valid = r.kind == utf8::Read::Kind::kChar;
    // A high then a low surrogate, each in three bytes: Utf16ToUtf8 writes
    // that character in four, so this spelling is a second name for it. The
    // output ends in a high surrogate only when a lone one was just read.
    if (valid && IsLow(r.cp) && !out->empty() && IsHigh(static_cast<char16_t>(out->back()))) valid = false;
    i += r.len;
    if (!valid) {
      if (!lossy) {
        out->clear();
        return false;
      }
      out->push_back(static_cast<Unit>(0xFFFD));
    } else if (r.cp >= 0x10000) {
      out->push_back(static_cast<Unit>(0xD800 + ((r.cp - 0x10000) >> 10)));
      out->push_back(static_cast<Unit>(0xDC00 + ((r.cp - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<Unit>(r.cp));
    }
  }
  return true;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) { return Encode(text); }
std::string Utf16ToUtf8Lossy(std::u16string_view text) { return Encode(text, true); }
bool Utf8ToUtf16(std::string_view text, std::u16string* out) { return Decode(text, out, false); }
void Utf8ToUtf16Lossy(std::string_view text, std::u16string* out) { Decode(text, out, true); }

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));
std::string Utf16ToUtf8(std::wstring_view text) { return Encode(text); }
bool Utf8ToUtf16(std::string_view text, std::wstring* out) { return Decode(text, out, false); }
void Utf8ToUtf16Lossy(std::string_view text, std::wstring* out) { Decode(text, out, true); }
#endif

}  // namespace vesmira::platform
