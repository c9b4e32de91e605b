#pragma once
// A private folder for one test, made fresh and removed with all it holds.
// Paths come and go as UTF-8 text (or wide text for the Windows calls).
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vesmira::test {

// A stem with spaces and every Lithuanian letter: the Windows tests use it on
// purpose, so each path they pass holds text a code page would spoil.
inline constexpr std::string_view kLithuanianStem = "Vesmira bandymas ąčęėįšųūž ĄČĘĖĮŠŲŪŽ";

std::filesystem::path Utf8Path(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);
#ifdef _WIN32
// Windows' wide text, converted by the program's own UTF-16 pair, not by the
// code page, so Lithuanian names survive. WideOfUtf8 throws
// std::invalid_argument for text that is not UTF-8.
std::string Utf8OfWide(std::wstring_view wide);
std::wstring WideOfUtf8(std::string_view utf8);
#endif

// Names of the entries of `folder` (UTF-8); empty when it cannot be read.
// A left-over temporary file shows up here.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

class TempDir {
 public:
  // Throws std::runtime_error when no folder can be made.
  explicit TempDir(std::string_view stem = "vesmira-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return Utf8Of(path_); }
  // The path of `name` inside the folder.
  std::string File(std::string_view name) const { return Utf8Of(path_ / Utf8Path(name)); }
#ifdef _WIN32
  std::string File(std::wstring_view name) const { return File(Utf8OfWide(name)); }
  // The same as wide text, for the Windows calls.
  std::wstring Wide(std::wstring_view name) const { return WideOfUtf8(File(name)); }
#endif
  std::set<std::string> Names() const { return NamesIn(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace vesmira::test
