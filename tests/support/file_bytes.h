#pragma once
// Whole files read and written as bytes, past every layer under test. Paths
// are UTF-8 text, or on Windows wide text, the system's own kind.
#include <string>
#include <string_view>

namespace vesmira::test {

// Throws std::runtime_error when the file cannot be written in full, so a
// test never goes on from an input it did not get.
void WriteBytes(const std::string& utf8_path, std::string_view bytes);

// The file's bytes; empty when it cannot be opened or read.
std::string ReadBytes(const std::string& utf8_path);
// The same, telling a file that cannot be read from an empty one.
bool ReadBytes(const std::string& utf8_path, std::string* bytes);

#ifdef _WIN32
void WriteBytes(const std::wstring& path, std::string_view bytes);
std::string ReadBytes(const std::wstring& path);
bool ReadBytes(const std::wstring& path, std::string* bytes);
#endif

}  // namespace vesmira::test
