#pragma once
// Real files for the INI and settings tests: a private folder per test, whole
// file contents, and a read-only folder that also holds for root.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesmira::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesmira-test-XXXXXX").string();
#ifdef _WIN32
    // Unique enough across the test processes that run one after another.
    static int counter = 0;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("vesmira-test-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
               std::to_string(++counter));
      if (std::filesystem::create_directory(path_)) break;
    }
#else
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Reachable by the unprivileged user that the read-only tests switch to.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
#endif
  }
  ~TempDir() {
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }
  // Names of the entries in a folder, to spot a left-over temporary file.
  std::size_t CountEntries(const std::string& folder) const {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

#ifndef _WIN32
// While alive, the process may not write a folder made read-only: root
// ignores the mode bits, so it acts as "nobody" meanwhile.
class Unprivileged {
 public:
  Unprivileged() {
    if (geteuid() == 0) {
      switched_ = seteuid(65534) == 0;
      ok_ = switched_;
    }
  }
  ~Unprivileged() {
    if (switched_) (void)seteuid(0);
  }
  bool ok() const { return ok_; }

 private:
  bool switched_ = false;
  bool ok_ = true;
};

inline void MakeReadOnly(const std::string& folder) {
  chmod(folder.c_str(), 0555);
}
#endif

}  // namespace vesmira::testing
