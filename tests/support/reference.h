#pragma once
// The plain column-order conversion that every kernel and every streamed
// result of the file, command, fault and command-line tests is compared with,
// written from the letter table alone (no engine tables involved).
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/charsets/charsets.h"
#include "conversion/letters/convert_file.h"
#include "conversion/charsets/translit_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira::test {

// Column of `byte` in row `row`, scanned in column order; -1 when none.
// Bytes below 0x80 are never letters.
inline int LetterColumn(int row, std::uint8_t byte) {
  if (byte < 0x80) return -1;
  for (int c = 0; c < kLetterCount; ++c) {
    if (LetterCode(row, c) == byte) return c;
  }
  return -1;
}

struct Reference {
  std::string bytes;
  std::uint64_t letters = 0;
  std::uint64_t nearest = 0;
};

// The window's options for the letters alone.
inline ConvertOptions LettersOnly(int from, int to, bool bom = true) { return {from, to, bom, true}; }

// The plain conversion: 8-bit letters replaced in place; UTF-8 maps each
// letter of the input charset straight to its sequence and drops zero bytes
// and every other byte from 0x80 up.
inline Reference ReferenceConvert(const std::string& input, int from, int to, bool bom = true) {
  Reference r;
  if (to == kUtf8 && bom) r.bytes.assign(kByteOrderMark.begin(), kByteOrderMark.end());
  for (const char ch : input) {
    const auto b = static_cast<std::uint8_t>(ch);
    const int column = LetterColumn(from, b);
    if (column >= 0) ++r.letters;
    if (to != kUtf8) {
      r.bytes += column >= 0 ? static_cast<char>(LetterCode(to, column)) : ch;
    } else if (column >= 0) {
      const auto seq = *Utf8Sequence(LetterCode(kWindows1257, column));
      r.bytes += static_cast<char>(seq[0]);
      r.bytes += static_cast<char>(seq[1]);
    } else if (b >= 0x01 && b <= 0x7F) {
      r.bytes += ch;
    }
  }
  return r;
}

inline void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The window's conversion of every character, byte by byte: decoded by the
// input row's code page, encoded by the output's; the ASCII row's letters,
// else the nearest text, where the output has no such character; U+FFFD or
// "?" for a byte the input leaves undefined. ASCII into an 8-bit row, and a
// row into itself, keep every byte.
inline Reference ReferenceCharacters(const std::string& input, int from, int to, bool bom = true) {
  Reference r;
  if (to == kUtf8 && bom) r.bytes.assign(kByteOrderMark.begin(), kByteOrderMark.end());
  const bool bytes_stay = to != kUtf8 && (from == kAscii || from == to);
  const auto& decode = DecodeTable(WindowRowCharset(from));
  const Charset out = WindowRowCharset(to);
  for (const char ch : input) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (LetterColumn(from, b) >= 0) ++r.letters;
    if (bytes_stay) {
      r.bytes += ch;
      continue;
    }
    const char32_t cp = decode[b];
    if (cp == kUndefinedChar) {
      r.bytes += to == kUtf8 ? "\xEF\xBF\xBD" : "?";
      ++r.nearest;
      continue;
    }
    if (to == kUtf8) {
      AppendUtf8(cp, &r.bytes);
      continue;
    }
    if (const int e = EncodeChar(out, cp); e >= 0) {
      r.bytes += static_cast<char>(e);
      continue;
    }
    int letter = -1;
    for (int c = 0; c < kLetterCount; ++c) {
      if (kLetterCodePoints[static_cast<std::size_t>(c)] == cp) letter = c;
    }
    if (to == kAscii && letter >= 0) {
      r.bytes += static_cast<char>(LetterCode(kAscii, letter));
      continue;
    }
    const char* text = TranslitText(cp);
    r.bytes += text ? text : "?";
    ++r.nearest;
  }
  return r;
}

// The same over raw bytes, as the engine's kernels take them: 8-bit in place,
// returning the letters replaced; UTF-8 without the mark, adding them to *count.
inline std::uint64_t Translate(int in, int out, std::vector<std::uint8_t>& data) {
  const Reference r = ReferenceConvert(std::string(data.begin(), data.end()), in, out);
  data.assign(r.bytes.begin(), r.bytes.end());
  return r.letters;
}
inline std::string ToUtf8(int in, const std::uint8_t* data, std::size_t n, std::uint64_t* count) {
  const Reference r = ReferenceConvert(std::string(reinterpret_cast<const char*>(data), n), in, kUtf8, false);
  *count += r.letters;
  return r.bytes;
}

// Every byte value, then Lithuanian-like text in several charsets.
inline std::string Fixture() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  for (int row = 1; row < kInputCharsetCount; ++row) {
    s += "\r\nLabas ";
    for (int c = 0; c < kLetterCount; ++c) {
      s += static_cast<char>(LetterCode(row, c));
      s += ' ';
    }
  }
  s += '\0';
  s += "\n";
  return s;
}

}  // namespace vesmira::test
