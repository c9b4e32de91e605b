#include "conversion/letters/convert_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_file.h"
#include "tests/support/reference.h"
#include "tests/support/messages.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using test::kNotDetected;
using test::kOpenInputError;
using test::kWriteOutputError;

// Records every effect in order; answers the values it was given.
class RecordingHost : public ConvertHost {
 public:
  std::vector<std::string> effects;
  bool busy = false;
  std::string input_path, output_path;
  bool autodetect = false, open_after = false, open_result = true;
  int input_charset = 4, output_charset = 6, naming = 0;
  std::function<void()> on_select;  // runs inside SelectInputCharset

  void BusyOn() override {
    effects.push_back("busy on");
    busy = true;
  }
  void BusyOff() override {
    effects.push_back("busy off");
    busy = false;
  }
  void Message(const std::string& text) override { effects.push_back("message: " + text); }
  void SelectInputCharset(int index) override {
    effects.push_back("select " + std::to_string(index));
    input_charset = index;
    if (on_select) on_select();
  }
  void ReloadMemo(const std::string& path) override { effects.push_back("reload " + path); }
  bool OpenOutput(const std::string& path) override {
    effects.push_back("open " + path);
    return open_result;
  }
  std::string InputPath() override { return input_path; }
  bool AutodetectFlag() override { return autodetect; }
  std::string InputCharsetItemText(int index) override { return std::string(CharsetListText(index)); }
  std::string OutputPath() override { return output_path; }
  int InputCharset() override { return input_charset; }
  int OutputCharset() override { return output_charset; }
  int NamingMode() override { return naming; }
  bool OpenAfter() override { return open_after; }
};

std::string Report(std::uint64_t n) {
  return "message: " + test::Completed(n);
}

class ConvertCommand : public ::testing::Test {
 protected:
  TempDir dir;
  RecordingHost host;
  void SetUp() override {
    host.input_path = dir.File("in.txt");
    host.output_path = dir.File("out.txt");
    WriteBytes(host.input_path, "Lab\xE0s \xD0\xE8\n");  // Windows-1257: ą, Š, č
  }
};

TEST_F(ConvertCommand, EightBitRunWritesTheOutputThenReports) {
  host.output_charset = 1;
  RunConvertCommand(host);
  EXPECT_THAT(host.effects, ElementsAre("busy on", "busy off", Report(3)));
  EXPECT_EQ(ReadBytes(host.output_path), "Lab\xD0s \xBE\xD1\n");
  EXPECT_FALSE(host.busy);
}

TEST_F(ConvertCommand, Utf8RunReloadsTheMemoBeforeBusyOff) {
  RunConvertCommand(host);
  EXPECT_THAT(host.effects, ElementsAre("busy on", "reload " + host.output_path, "busy off", Report(3)));
  EXPECT_EQ(ReadBytes(host.output_path), "\xEF\xBB\xBFLab\xC4\x85s \xC5\xA0\xC4\x8D\n");
}

TEST_F(ConvertCommand, NamingRuleTwoLeavesOutTheByteOrderMark) {
  for (const int naming : {0, 1, 2}) {
    host.naming = naming;
    RunConvertCommand(host);
    const bool bom = ReadBytes(host.output_path).rfind("\xEF\xBB\xBF", 0) == 0;
    EXPECT_EQ(bom, naming != 2) << "naming " << naming;
  }
}

// Each letter counts once, never halved, also from a charset other than
// Windows-1257; a byte that is no letter of the input charset stays the
// character it is (a frame piece, here) and is not counted.
TEST_F(ConvertCommand, Utf8CountFromAnotherCharsetIsNotHalved) {
  WriteBytes(host.input_path, "\xB5\xC0\xB6");  // cp775: Ą, a frame piece, Č
  host.input_charset = 1;
  RunConvertCommand(host);
  EXPECT_EQ(host.effects.back(), Report(2));
  EXPECT_EQ(ReadBytes(host.output_path), "\xEF\xBB\xBF\xC4\x84\xE2\x94\x94\xC4\x8C");
}

// What the output cannot hold is written as its nearest text, and the
// report says how many in a line of its own after the count or the warning.
TEST_F(ConvertCommand, NearestTextIsCountedInALineOfItsOwn) {
  // Windows-1257: „Ačiū“ – 5 € and an undefined byte.
  WriteBytes(host.input_path, "\x84" "A\xE8i\xFB\x93 \x96 5 \x80 \x81");
  host.output_charset = 0;
  RunConvertCommand(host);
  EXPECT_EQ(ReadBytes(host.output_path), "\"Aciu\" - 5 EUR ?");
  EXPECT_EQ(host.effects.back(), Report(2) + "\n" + kNearestTextLine + "5");

  host.input_charset = 0;  // nothing known to convert: every byte stays
  host.output_charset = 1;
  RunConvertCommand(host);
  EXPECT_EQ(ReadBytes(host.output_path), ReadBytes(host.input_path));
  EXPECT_EQ(host.effects.back(), "message: " + kNotDetected);

  host.output_charset = 6;  // ASCII leaves bytes from 0x80 up undefined
  RunConvertCommand(host);
  EXPECT_EQ(host.effects.back(), "message: " + kNotDetected + "\n" + kNearestTextLine + "7");
}

// A file found to be Unicode only as it is read (past the window's probe,
// or changed since) ends the run with an error and writes nothing, with or
// without the autodetection, which never sees it.
TEST_F(ConvertCommand, UnicodeInputEndsTheRunAndWritesNothing) {
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {std::string(200000, 'a') + "A\xC4\x8Di\xC5\xAB\n", kUtf8InputError},
      {std::string("\xFF\xFE" "a\0", 4), kUtf16InputError},
  };
  for (const auto& c : cases) {
    for (const bool autodetect : {false, true}) {
      SCOPED_TRACE(std::string(c.error) + (autodetect ? ", autodetected" : ""));
      host.effects.clear();
      host.autodetect = autodetect;
      WriteBytes(host.input_path, c.bytes);
      WriteBytes(host.output_path, "old");
      RunConvertCommand(host);
      EXPECT_THAT(host.effects, ElementsAre("busy on", std::string("message: ") + c.error, "busy off"));
      EXPECT_EQ(ReadBytes(host.output_path), "old");
    }
  }
}

TEST_F(ConvertCommand, NoLetterGivesTheWarningAndStillWritesTheOutput) {
  host.input_charset = 0;
  host.output_charset = 1;
  RunConvertCommand(host);
  EXPECT_THAT(host.effects, ElementsAre("busy on", "busy off", "message: " + kNotDetected));
  EXPECT_EQ(ReadBytes(host.output_path), ReadBytes(host.input_path));
}

TEST_F(ConvertCommand, OpenAfterComesAfterTheReportAndItsFailureIsShown) {
  host.open_after = true;
  host.output_charset = 2;
  RunConvertCommand(host);
  EXPECT_THAT(host.effects, ElementsAre("busy on", "busy off", Report(3), "open " + host.output_path));

  host.effects.clear();
  host.open_result = false;
  host.input_charset = 0;  // a warning run opens the output all the same
  RunConvertCommand(host);
  EXPECT_THAT(host.effects, ElementsAre("busy on", "busy off", "message: " + kNotDetected,
                                        "open " + host.output_path, "message: " + test::kOpenOutputError));
}

TEST_F(ConvertCommand, AutodetectionSelectsAndAnnouncesBeforeConverting) {
  host.autodetect = true;
  host.input_charset = 0;
  host.output_charset = 5;
  RunConvertCommand(host);
  EXPECT_THAT(host.effects,
              ElementsAre("busy on", "select 4",
                          "message: " + test::Autodetected(test::kWindows1257Item),
                          "busy off", Report(3)));
  EXPECT_EQ(ReadBytes(host.output_path), "Lab\xB1s \xA9\xE8\n");
}

// A one-byte counter would wrap to 0 at 256 occurrences and give "ASCII".
TEST_F(ConvertCommand, AutodetectionCountsInFull) {
  WriteBytes(host.input_path, std::string(256, '\xE0'));
  host.autodetect = true;
  host.input_charset = 0;
  RunConvertCommand(host);
  EXPECT_EQ(host.effects[1], "select 4");
  EXPECT_EQ(host.effects.back(), Report(256));
}

TEST_F(ConvertCommand, AutodetectionStaysWhenTheOutputFails) {
  host.autodetect = true;
  host.input_charset = 0;
  host.output_path = dir.File("missing/out.txt");
  RunConvertCommand(host);
  EXPECT_THAT(host.effects,
              ElementsAre("busy on", "select 4",
                          "message: " + test::Autodetected(test::kWindows1257Item),
                          "message: " + kWriteOutputError, "busy off"));
  EXPECT_EQ(host.input_charset, 4);
}

TEST_F(ConvertCommand, InputThatVanishesAfterDetectionWritesNothing) {
  host.autodetect = true;
  host.on_select = [&] { std::filesystem::remove(host.input_path); };
  RunConvertCommand(host);
  EXPECT_EQ(host.effects[host.effects.size() - 2], "message: " + kOpenInputError);
  EXPECT_EQ(host.effects.back(), "busy off");
  EXPECT_FALSE(std::filesystem::exists(host.output_path));
}

#ifndef _WIN32
// An input that holds fewer bytes than were measured (a /sys file says 4096
// and holds a few): detection stops with the input error, nothing written,
// the window no longer busy; the same without detection in the conversion.
TEST_F(ConvertCommand, InputShorterThanMeasuredEndsWithTheInputError) {
  const std::string short_file = "/sys/devices/system/cpu/online";
  struct stat st {};
  std::ifstream probe(short_file, std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
  if (::stat(short_file.c_str(), &st) != 0 || held.empty() || st.st_size <= static_cast<off_t>(held.size())) {
    GTEST_SKIP() << "no file shorter than its measured size at " << short_file;
  }
  for (const bool autodetect : {true, false}) {
    SCOPED_TRACE(autodetect ? "detecting" : "converting");
    host.effects.clear();
    host.input_path = short_file;
    host.autodetect = autodetect;
    RunConvertCommand(host);
    EXPECT_THAT(host.effects, ElementsAre("busy on", "message: " + kOpenInputError, "busy off"));
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
  }
}

// The input is cut short while it is converted (the output is a pipe whose
// reader cuts the input first): the input error, busy off, and the output
// got no report.
TEST_F(ConvertCommand, InputThatShrinksWhileConvertingEndsWithTheInputError) {
  const std::size_t full = 16 * kConvertBlockSize, cut = 8 * kConvertBlockSize + 17;
  WriteBytes(host.input_path, std::string(full, '\xE0'));
  host.output_path = dir.File("pipe");
  ASSERT_EQ(::mkfifo(host.output_path.c_str(), 0600), 0);
  // Open before the run, so the run's output opens; the first converted
  // bytes show that the input was measured and is being read.
  const int fd = ::open(host.output_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::thread reader([&] {
    struct pollfd wait_for_data = {fd, POLLIN, 0};
    for (int i = 0; i < 2000 && ::poll(&wait_for_data, 1, 10) == 0; ++i) {
    }
    ::truncate(host.input_path.c_str(), static_cast<off_t>(cut));
    char buffer[65536];
    for (int idle = 0; idle < 2000;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;  // the run closed its end
      if (got < 0) {
        ::poll(&wait_for_data, 1, 10);
        ++idle;
      }
    }
    ::close(fd);
  });
  RunConvertCommand(host);
  reader.join();
  EXPECT_THAT(host.effects, ElementsAre("busy on", "message: " + kOpenInputError, "busy off"));
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "pipe"}));
}
#endif

TEST_F(ConvertCommand, InPlaceConversionReplacesTheInput) {
  host.output_path = host.input_path;
  host.output_charset = 3;
  RunConvertCommand(host);
  EXPECT_EQ(host.effects.back(), Report(3));
  EXPECT_EQ(ReadBytes(host.input_path), "Lab\xDDs \xF6\xDF\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt"}));
}

// Every failure: its one message, busy off last, no report, and the output
// path exactly as it was before the run.
TEST_F(ConvertCommand, FailureTable) {
  std::filesystem::create_directory(dir.File("folder"));
  WriteBytes(dir.File("existing"), "keep me");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
#endif
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } rows[] = {
      {"no input chosen", [&] { host.input_path.clear(); }, kOpenInputError},
      {"input missing", [&] { host.input_path = dir.File("missing"); }, kOpenInputError},
      {"input is a folder", [&] { host.input_path = dir.File("folder"); }, kOpenInputError},
      {"empty output name, 8-bit", [&] { host.output_path.clear(); host.output_charset = 1; }, kWriteOutputError},
      {"empty output name, UTF-8", [&] { host.output_path.clear(); }, kWriteOutputError},
      {"output in a missing folder", [&] { host.output_path = dir.File("missing/out"); }, kWriteOutputError},
      {"output is a folder", [&] { host.output_path = dir.File("folder"); }, kWriteOutputError},
      {"no input charset selected", [&] { host.input_charset = -1; host.output_path = dir.File("existing"); }, kWriteOutputError},
      {"input charset beyond the list", [&] { host.input_charset = 6; host.output_path = dir.File("existing"); }, kWriteOutputError},
      {"no output charset selected", [&] { host.output_charset = -1; host.output_path = dir.File("existing"); }, kWriteOutputError},
      {"output charset beyond the list", [&] { host.output_charset = 7; host.output_path = dir.File("existing"); }, kWriteOutputError},
#ifndef _WIN32
      {"full device", [&] { host.output_path = "/dev/full"; }, kWriteOutputError},
      // Named pipes with nobody at the other end: refused at once, never waited on.
      {"input is a named pipe", [&] { host.input_path = dir.File("pipe"); }, kOpenInputError},
      {"output is a named pipe", [&] { host.output_path = dir.File("pipe"); }, kWriteOutputError},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    host = RecordingHost{};
    host.input_path = dir.File("in.txt");
    host.output_path = dir.File("out.txt");
    host.open_after = true;
    row.arrange();
    const bool existed = std::filesystem::exists(host.output_path);
    const std::string before = existed && std::filesystem::is_regular_file(host.output_path)
                                   ? ReadBytes(host.output_path) : std::string();
    RunConvertCommand(host);
    EXPECT_THAT(host.effects, ElementsAre("busy on", "message: " + row.message, "busy off"));
    EXPECT_FALSE(host.busy);
    if (!host.output_path.empty() && std::filesystem::is_regular_file(host.output_path)) {
      EXPECT_EQ(ReadBytes(host.output_path), before);
    } else if (!host.output_path.empty() && host.output_path != "/dev/full" &&
               host.output_path != dir.File("pipe")) {
      EXPECT_EQ(std::filesystem::exists(host.output_path), existed);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
  std::set<std::string> expected{"in.txt", "folder", "existing"};
#ifndef _WIN32
  expected.insert("pipe");
#endif
  EXPECT_EQ(dir.Names(), expected);
}

TEST(FileSize, MeasuresAndReportsItsFailureOnStandardError) {
  TempDir dir;
  WriteBytes(dir.File("f"), std::string(12345, 'x'));
  EXPECT_EQ(filesize(dir.File("f")), 12345);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(filesize(dir.File("missing")), -2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR : filesize : file " + dir.File("missing") + " could not be opened\n");
}

#ifndef _WIN32
// Sizes beyond 32 bits: a sparse file costs no disk space.
TEST(FileSize, SizesBeyondFourGibibytes) {
  TempDir dir;
  const std::uintmax_t size = (std::uintmax_t{5} << 30) + 7;
  WriteBytes(dir.File("big"), "");
  std::error_code ec;
  std::filesystem::resize_file(dir.File("big"), size, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  EXPECT_EQ(filesize(dir.File("big")), static_cast<std::int64_t>(size));
}

// A named pipe with no writer: opening it to read would wait for one.
TEST(FileSize, APipeFailsAtOnceInsteadOfWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(filesize(dir.File("pipe")), -3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR : filesize : seeking to EOF of file " + dir.File("pipe") + " failed\n");
}
#endif

}  // namespace
}  // namespace vesmira
