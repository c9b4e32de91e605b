// vesmira-convert's detection at work: its answers, an unsure one that stops,
// -f against a sure one, repairs of earlier wrong conversions, and -r passing
// over what is not text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

// Whatever -d prints, -f takes back and reads the text right.
TEST_F(CliFull, DetectionAnswersAreNamesThatFromTakes) {
  WriteBytes(dir.File("w.txt"), sentence_w1257);
  const Outcome utf8_run = Run({"-f", "1257"}, sentence_w1257);
  const std::string expected = utf8_run.out;
  WriteBytes(dir.File("u.txt"), expected);
  for (const char* to : {"cp775", "cp771", "utf-16", "utf-16be"}) {
    WriteBytes(dir.File(std::string(to) + ".txt"), Run({"-f", "1257", "-t", to}, sentence_w1257).out);
  }
  for (const char* name : {"w.txt", "u.txt", "cp775.txt", "cp771.txt", "utf-16.txt", "utf-16be.txt"}) {
    const Outcome d = Run({"-d", dir.File(name)});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string prefix = dir.File(name) + ": ";
    ASSERT_EQ(d.out.rfind(prefix, 0), 0u) << d.out;
    const std::string answer = d.out.substr(prefix.size(), d.out.find(' ', prefix.size()) - prefix.size());
    EXPECT_TRUE(d.out.find(" (0.") != std::string::npos || d.out.find(" (1.00") != std::string::npos)
        << d.out;  // a confidence
    EXPECT_EQ(Run({"-f", answer, dir.File(name)}).out, expected) << name << ": " << d.out;
    EXPECT_EQ(Run({dir.File(name)}).out, expected) << name << " without -f";
  }
  const Outcome all = Run({"--detect=all", dir.File("w.txt")});
  EXPECT_EQ(all.out.rfind(dir.File("w.txt") + ": WINDOWS-1257 ", 0), 0u) << all.out;
  EXPECT_NE(all.out.find(", CP775 0."), std::string::npos) << all.out;
}

TEST_F(CliFull, UnsureDetectionStopsAndWritesNothing) {
  std::mt19937 random(7);
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(random() & 0xFF);
  WriteBytes(dir.File("noise.bin"), noise);
  WriteBytes(dir.File("one.txt"), "\xC0");
  // One letter alone: Į in Windows-1257 is the likeliest reading, but one
  // byte is too little to be sure of it.
  WriteBytes(dir.File("letter.txt"), "\xC1");
  WriteBytes(dir.File("word.txt"), "\xE0sa\n");  // no reading looks Lithuanian
  for (const char* name : {"noise.bin", "one.txt", "letter.txt", "word.txt"}) {
    const Outcome o = Run({"-n", "0", dir.File(name)});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_NE(o.err.find("not recognised (best guesses: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("give it with -f"), std::string::npos) << o.err;
    const Outcome stdin_run = Run({}, ReadBytes(dir.File(name)));
    EXPECT_EQ(stdin_run.status, 1) << name;
    EXPECT_EQ(stdin_run.out, "") << name;
  }
  const Outcome letter = Run({"-d", dir.File("letter.txt")});
  EXPECT_EQ(letter.out.rfind(dir.File("letter.txt") + ": WINDOWS-1257 (0.", 0), 0u) << letter.out;
  const Outcome word = Run({"-d", dir.File("word.txt")});
  EXPECT_EQ(word.out.rfind(dir.File("word.txt") + ": unknown (best guesses: ", 0), 0u) << word.out;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"noise.bin", "one.txt", "letter.txt", "word.txt"}));
}

// Standard input without -f: detected from its beginning, then converted whole,
// also when it is longer than what detection holds.
TEST_F(CliFull, StandardInputIsDetectedThenConvertedWhole) {
  std::string big;
  while (big.size() < (std::size_t{70} << 20)) big += sentence_w1257;
  const Outcome o = Run({}, big);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string line = Run({"-f", "1257"}, sentence_w1257).out;
  ASSERT_EQ(o.out.size(), big.size() / sentence_w1257.size() * line.size());
  for (std::size_t at = 0; at < o.out.size(); at += line.size() * 997) {
    ASSERT_EQ(o.out.compare(at, line.size(), line), 0) << at;
  }
  EXPECT_EQ(o.out.compare(o.out.size() - line.size(), line.size(), line), 0);
}

// -f against what the detector is sure of: said on standard error; with -i
// (or -r) the file is left alone unless --force; a member of the same family
// (CP772 for CP775) is no contradiction.
TEST_F(CliFull, FromAgainstASureDetection) {
  WriteBytes(dir.File("dos.txt"), "\xB5\xD0 \xBE" "ilas, \xD5ilumos kain\xD6 tvark\xD0. \xC7\xD7kis \xD2jo \xD4 \xD8\xD0sis.\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on standard error; empty: nothing
    bool converted;
  } cases[] = {
      {{"-f", "cp1257", "-o", dir.File("out.txt")}, 0, "Warning: -f says WINDOWS-1257, but the file looks like CP775", true},
      {{"-f", "cp1257", "-i"}, 1, "it was left alone (--force converts it all the same)", false},
      {{"-f", "cp1257", "-i", "--force"}, 0, "Warning: -f says WINDOWS-1257, but the file looks like CP775", true},
      {{"-f", "cp772", "-o", dir.File("out.txt")}, 0, "", true},
  };
  for (const auto& c : cases) {
    const std::string original = ReadBytes(dir.File("dos.txt"));
    auto args = c.args;
    args.push_back(dir.File("dos.txt"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, c.status) << c.args[1] << " " << o.err;
    if (c.says.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    const bool in_place = std::find(c.args.begin(), c.args.end(), "-i") != c.args.end();
    if (in_place) {
      EXPECT_EQ(ReadBytes(dir.File("dos.txt")) != original, c.converted);
    }
    if (in_place && c.converted) WriteBytes(dir.File("dos.txt"), original);
  }
}

// A file converted wrongly before: -d names the accident, --repair undoes it
// and converts like any conversion (in place with a backup, to another
// charset, standard input, a dry run); a clean file is left as it is.
TEST_F(CliFull, RepairUndoesAnEarlierWrongConversion) {
  const std::string clean = "Trečiadienį Vyriausybė patvirtino naują šilumos kainų tvarką.\nŽąsys ūžė.\n";
  // As Western software saves it: each UTF-8 byte read as a Windows-1252 character.
  std::string damaged;
  for (const unsigned char b : clean) {
    if (b < 0x80) {
      damaged += static_cast<char>(b);
      continue;
    }
    const char32_t cp = b == 0x84 ? U'\u201E' : b == 0x85 ? U'\u2026' : b == 0x8D ? U'\u008D' : b == 0x97 ? U'\u2014'
                      : b == 0x9E ? U'\u017E' : b == 0x8C ? U'\u0152' : b == 0x8E ? U'\u017D' : b == 0x96 ? U'\u2013'
                      : static_cast<char32_t>(b);
    test::AppendUtf8(cp, &damaged);
  }
  WriteBytes(dir.File("a.txt"), damaged);
  WriteBytes(dir.File("clean.txt"), clean);

  Outcome o = Run({"-d", dir.File("a.txt"), dir.File("clean.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("a.txt: UTF-8 (1.00); likely UTF-8 read as WINDOWS-1252, saved as UTF-8 ("), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("clean.txt: UTF-8 (1.00)\n"), std::string::npos) << o.out;
  o = Run({"--repair", "-d", dir.File("a.txt")});
  EXPECT_NE(o.out.find("a.txt: UTF-8 read as WINDOWS-1252, saved as UTF-8 ("), std::string::npos) << o.out;

  o = Run({"--repair"}, damaged);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, clean);
  o = Run({"--repair", "-t", "cp775", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 4), "Tre\xD1");  // č in CP775

  o = Run({"--repair", "--dry-run", "-i", dir.File("a.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), damaged);
  o = Run({"--repair", "-v", "-i", "-b", dir.File("a.txt"), dir.File("clean.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("Repaired: UTF-8 read as WINDOWS-1252, saved as UTF-8"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("left as it is"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("a.txt")), clean);
  EXPECT_EQ(ReadBytes(dir.File("a.txt~")), damaged);
  EXPECT_EQ(ReadBytes(dir.File("clean.txt")), clean);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "a.txt~", "clean.txt"}));
}

// -r passes over what is not text (said with -v), --force converts it; -r -v
// ends with one line that sums the run up.
TEST_F(CliFull, RecursiveSkipsWhatIsNotTextAndSumsUp) {
  const std::string binary = std::string("PK\x03\x04\0\0\x14\0", 8) + "\xE0\xE8 data";
  const std::string controls = std::string(40, '\x01') + "\xE0\xE8\n";
  auto fill = [&] {
    fs::remove_all(dir.File("tree"));
    fs::create_directories(dir.File("tree/sub"));
    WriteBytes(dir.File("tree/a.txt"), sentence_w1257);
    WriteBytes(dir.File("tree/a.txt~"), sentence_w1257);
    WriteBytes(dir.File("tree/plain.txt"), "plain\n");
    WriteBytes(dir.File("tree/sub/zip.txt"), binary);
    WriteBytes(dir.File("tree/sub/ctl.txt"), controls);
    WriteBytes(dir.File("tree/sub/bad.txt"), "\xA1\n");  // undefined in WINDOWS-1257
  };
  struct Case {
    std::vector<std::string> options;
    int status;
    std::vector<std::string> says;      // on standard error, each somewhere
    std::vector<std::string> never;     // nowhere on standard error
    bool binary_converted;
  } cases[] = {
      {{"-v", "-f", "cp1257"},
       1,
       {"zip.txt': skipped: it does not look like text (NUL bytes or control characters); --force converts it",
        "ctl.txt': skipped: it does not look like text",
        "vesmira-convert: Files: 1 converted, 1 unchanged, 3 skipped (2 not text, 1 backups or temporaries of this "
        "program), 1 failed.\n"},
       {},
       false},
      {{"-f", "cp1257"}, 1, {"bad.txt'"}, {"skipped", "Files:"}, false},
      {{"-v", "--force", "-f", "cp1257"},
       1,
       {"zip.txt': Warning: -f says WINDOWS-1257, but the file does not look like text.",
        "Files: 3 converted, 1 unchanged, 1 skipped (0 not text, 1 backups or temporaries of this program), 1 "
        "failed.\n"},
       {"skipped:"},
       true},
      {{"-v"}, 1, {"zip.txt': skipped: it does not look like text", "(2 not text,"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    fill();
    std::vector<std::string> args = {"-r", "-i", "--include", "*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.File("tree"));
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    for (const auto& text : c.says) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    for (const auto& text : c.never) EXPECT_EQ(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    // The summary is the last line.
    if (std::find(c.options.begin(), c.options.end(), "-v") != c.options.end()) {
      EXPECT_EQ(o.err.rfind("vesmira-convert: Files: "), o.err.rfind('\n', o.err.size() - 2) + 1) << o.err;
    }
    EXPECT_EQ(ReadBytes(dir.File("tree/sub/zip.txt")) != binary, c.binary_converted);
    EXPECT_EQ(ReadBytes(dir.File("tree/sub/ctl.txt")) != controls, c.binary_converted);
    EXPECT_EQ(ReadBytes(dir.File("tree/a.txt~")), sentence_w1257);
    EXPECT_EQ(ReadBytes(dir.File("tree/plain.txt")), "plain\n");
    EXPECT_NE(ReadBytes(dir.File("tree/a.txt")), sentence_w1257);
  }
}

}  // namespace
}  // namespace vesmira
