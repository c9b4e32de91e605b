#pragma once
// Helpers shared by the file, command, fault and command-line tests: a private
// folder, whole-file reads and writes, and the plain column-order conversion
// that every streamed result is compared with.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "conversion/catalogue.h"

namespace vesmira::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    for (;;) {
      path_ = fs::temp_directory_path() / ("vesmira-test-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Names in the folder: a leftover temporary file shows up here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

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
};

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
