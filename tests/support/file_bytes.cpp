/*
 * Whole files move as raw bytes through std::fstream in binary mode, so no line-end or end-of-file
 * translation takes place. Each public overload only turns its UTF-8 path (or, on Windows, its
 * wide path) into a std::filesystem::path. It then hands off to the anonymous-namespace Write or
 * Read, which hold all the stream logic and the error rules.
 */
#include "tests/support/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace vesmira::test {
namespace {

void Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed flush of buffered bytes count as a failed write too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Utf8Of(path));
}

bool Read(const std::filesystem::path& path, std::string* bytes) {
  // Clearing first means a failed open also leaves the caller's string empty.
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A read error part-way through leaves no partial bytes behind.
  if (in.bad()) bytes->clear();
  return !in.bad();
}

std::string Read(const std::filesystem::path& path) {
  std::string bytes;
  Read(path, &bytes);
  return bytes;
}

}  // namespace

void WriteBytes(const std::string& utf8_path, std::string_view bytes) { Write(Utf8Path(utf8_path), bytes); }
std::string ReadBytes(const std::string& utf8_path) { return Read(Utf8Path(utf8_path)); }
bool ReadBytes(const std::string& utf8_path, std::string* bytes) { return Read(Utf8Path(utf8_path), bytes); }

#ifdef _WIN32
void WriteBytes(const std::wstring& path, std::string_view bytes) { Write(std::filesystem::path(path), bytes); }
std::string ReadBytes(const std::wstring& path) { return Read(std::filesystem::path(path)); }
bool ReadBytes(const std::wstring& path, std::string* bytes) { return Read(std::filesystem::path(path), bytes); }
#endif

}  // namespace vesmira::test
