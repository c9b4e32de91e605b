#pragma once
// The two fixtures of the converter's end-to-end tests: Cli with a short
// Windows-1257 text for the habits both conversions share, CliFull with a
// line of every kind of character for the complete conversion.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/messages.h"
#include "tests/support/reference.h"

namespace vesmira {

class Cli : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir streams;  // the captured standard streams live outside `dir`
  test::Converter converter{streams.path().string()};

  test::Outcome Run(std::vector<std::string> args, const std::string& stdin_bytes = "") {
    test::RunSettings s;
    s.stdin_bytes = stdin_bytes;
    return converter.Run(std::move(args), s);
  }

  const std::string text = "Lab\xE0s, \xD0\xE8\r\n";  // Windows-1257: ą, Š, č
  const std::string text_utf8 = "Lab\xC4\x85s, \xC5\xA0\xC4\x8D\r\n";
  const std::string kMark = "\xEF\xBB\xBF";
  const std::string kAutodetected = test::Autodetected(test::kWindows1257Item);
};

class CliFull : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir streams;
  test::Converter converter{streams.path().string()};

  test::Outcome Run(std::vector<std::string> args, const std::string& stdin_bytes = "") {
    test::RunSettings s;
    s.stdin_bytes = stdin_bytes;
    return converter.Run(std::move(args), s);
  }

  // „Žalgiris“ – 5 € · 10 °C, ąčęėįšųūž in Windows-1257 and in UTF-8.
  const std::string w1257 = "\x84\xDE" "algiris\x93 \x96 5 \x80 \xB7 10 \xB0" "C, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE\n";
  const std::string utf8 =
      "\xE2\x80\x9E\xC5\xBD" "algiris\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xC2\xB7 10 \xC2\xB0" "C, "
      "\xC4\x85\xC4\x8D\xC4\x99\xC4\x97\xC4\xAF\xC5\xA1\xC5\xB3\xC5\xAB\xC5\xBE\n";
  const std::string sentence_w1257 =
      "\xC0\xFE\xF0uolas \xE8iulba, \xF0iandien \xEBjo \xE1 \xFBk\xE1. \xC0\xE8i\xFB u\xFE vis\xE0 \xF0ilum\xE0.\n";
};

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

inline std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

inline void SetModifiedSeconds(const std::string& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline std::int64_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_ino) : -1;
}

}  // namespace vesmira
