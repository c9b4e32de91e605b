/*
 * Matches one file name against a shell-style wildcard and, on Windows, lists the matching regular
 * files below a folder with std::filesystem. MatchesWildcard steps through pattern and name
 * together. It hands '[' sets to MatchSet and single characters to SameChar, whose case rule
 * follows the platform.
 */
#include "platform/file_ops.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vesmira::platform {
namespace {

#ifdef _WIN32
constexpr bool kAnyCase = true;
#else
constexpr bool kAnyCase = false;
#endif

// Case is folded only where kAnyCase holds; elsewhere the bytes must be equal.
bool SameChar(unsigned char a, unsigned char b) {
  if (kAnyCase) return std::tolower(a) == std::tolower(b);
  return a == b;
}

// [set] at `p` (just past '['); sets *end past ']'. False when unterminated.
bool MatchSet(const std::string& pattern, std::size_t p, unsigned char c, bool* matched, std::size_t* end) {
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  bool hit = false;
  bool first = true;
  // The first member may be ']' itself, so "[]a]" matches ']' or 'a'.
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(pattern[p]);
    unsigned char hi = lo;
    // A '-' before ']' is literal, so "[a-]" matches 'a' or '-'. Ranges compare byte values, and
    // only a single member goes through SameChar.
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
      hi = static_cast<unsigned char>(pattern[p + 2]);
      p += 2;
    }
    if ((c >= lo && c <= hi) || SameChar(c, lo)) hit = true;
    ++p;
  }
  if (p >= pattern.size()) return false;
  *end = p + 1;
  *matched = hit != negate;
  return true;
}

}  // namespace

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point for the last '*'.
  std::size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[n]);
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star = ++p;
        star_n = n;
        continue;
      }
      if (pc == '?') {
        ++p, ++n;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        std::size_t end = 0;
        if (MatchSet(pattern, p + 1, c, &matched, &end)) {
          if (matched) {
            p = end, ++n;
            continue;
          }
        } else if (c == '[') {  // an unterminated '[' is itself
          ++p, ++n;
          continue;
        }
      } else if (SameChar(c, static_cast<unsigned char>(pc))) {
        ++p, ++n;
        continue;
      }
    }
    // A mismatch lets the last '*' take one more name byte: "a*b" on "axb" fails 'x' against 'b',
    // then succeeds with '*' holding "x".
    if (star == std::string::npos) return false;
    p = star;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the name used up, any trailing '*'s match nothing, so "abc*" matches "abc".
  return p == pattern.size();
}

#ifdef _WIN32
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& pattern,
                                    std::vector<std::string>* errors) {
  namespace fs = std::filesystem;
  const auto utf8 = [](const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  std::vector<std::string> files;
  std::vector<fs::path> folders{fs::u8path(folder)};
  while (!folders.empty()) {
    const fs::path current = folders.back();
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code kind_ec;
      const fs::file_status own = it->symlink_status(kind_ec);
      if (kind_ec) continue;
      // A link to a folder is never entered: it may lead out of the tree or round in a loop.
      if (fs::is_directory(own)) {
        folders.push_back(it->path());
        continue;
      }
      // A link to a regular file counts, judged by its target.
      const bool regular = fs::is_symlink(own) ? fs::is_regular_file(it->status(kind_ec)) : fs::is_regular_file(own);
      if (!regular || !MatchesWildcard(pattern, utf8(it->path().filename()))) continue;
      files.push_back(utf8(it->path()));
    }
    // A folder that cannot be opened or fails mid-listing is reported once, and the rest of it is
    // skipped.
    if (ec) errors->push_back(utf8(current) + ": " + ec.message());
  }
  // The walk is depth first, so the full paths are sorted here.
  std::sort(files.begin(), files.end());
  return files;
}
#endif

}  // namespace vesmira::platform
