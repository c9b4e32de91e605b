#pragma once
// Real files for the INI and settings tests: a read-only folder that also
// holds for root.
#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesmira::test {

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

}  // namespace vesmira::test
