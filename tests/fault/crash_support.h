#pragma once
// What the crash tests share: the converter started with faults preloaded
// into it, waited for, and the fixture whose folder it converts in.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/reference.h"

namespace vesmira::crash {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Starts a program with `extra` added to the environment; its output streams
// go to `log`.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& extra, const std::string& log,
            const std::string& input = "/dev/null");
// Exit code, or 128 + the signal that ended it.
int Wait(pid_t pid);
int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& log,
               const std::string& input = "/dev/null");
// The environment entry that preloads the fault library.
std::string Preload();
// Windows-1257 text with Lithuanian letters, `size` bytes.
std::string LetterText(std::size_t size);
bool HasTemporary(const std::set<std::string>& names);

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's";
    WriteBytes(logs.File("log"), "");
  }
  std::vector<std::string> Convert(std::vector<std::string> tail) {
    std::vector<std::string> args = {VESMIRA_CONVERT, "-q", "-f", "windows-1257", "-t", "utf-8"};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }
  std::string Log() { return ReadBytes(logs.File("log")); }

  TempDir dir;
  TempDir logs;
};

}  // namespace vesmira::crash
