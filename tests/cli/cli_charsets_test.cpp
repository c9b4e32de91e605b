// vesmira-convert's full conversion: iconv's habits, every charset by its
// aliases, the policies for what the output cannot hold, line ends, UTF-16.
#include <gtest/gtest.h>

#include <set>

#include "conversion/charsets/charset_names.h"
#include "conversion/charsets/charsets.h"

#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

TEST_F(CliFull, IconvHabits) {
  WriteBytes(dir.File("f.txt"), w1257);
  Outcome o = Run({"-f", "cp1257", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, utf8) << "standard output, no mark";
  EXPECT_EQ(o.err, "") << "quiet on success";
  EXPECT_EQ(dir.Names(), std::set<std::string>{"f.txt"});
  o = Run({"-f", "1257"}, w1257);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, utf8);
  o = Run({"-f", "1257", "-", dir.File("f.txt")}, w1257);
  EXPECT_EQ(o.out, utf8 + utf8) << "inputs one after another";
  o = Run({"-f", "utf8", "-t", "windows-1257"}, utf8);
  EXPECT_EQ(o.out, w1257);
  o = Run({"-f", "1257", "--bom", dir.File("f.txt")});
  EXPECT_EQ(o.out, "\xEF\xBB\xBF" + utf8);
  // The window's naming rules keep the window's mark.
  Run({"-f", "1257", "-n", "0", dir.File("f.txt")});
  // With -n 0 the output goes to f_out.txt beside the input and gets the UTF-8 mark without --bom
  // being given; -n 2 below writes f.ffdata with no mark, and --no-bom takes the mark away from -n
  // 1.
  EXPECT_EQ(ReadBytes(dir.File("f_out.txt")), "\xEF\xBB\xBF" + utf8);
  Run({"-f", "1257", "-n", "2", dir.File("f.txt")});
  EXPECT_EQ(ReadBytes(dir.File("f.ffdata")), utf8);
  Run({"-f", "1257", "-n", "1", "--no-bom", dir.File("f.txt")});
  EXPECT_EQ(ReadBytes(dir.File("f_out.txt")), utf8);
}

// Every alias, in the spellings people type, reads as its canonical name.
TEST_F(CliFull, EveryAliasConvertsAsItsCanonicalName) {
  // The sample skips the control bytes 0x00–0x1F and 0x7F, which leaves 95 printable ASCII bytes
  // plus 128 high bytes, 223 in all.
  std::string every_byte;
  for (int b = 0x20; b < 0x7F; ++b) every_byte += static_cast<char>(b);
  for (int b = 0x80; b < 0x100; ++b) every_byte += static_cast<char>(b);
  WriteBytes(dir.File("bytes"), every_byte);
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"latin7", "ISO-8859-13"}, {"l7", "ISO-8859-13"},  {"ISO8859-13", "ISO-8859-13"},
      {"iso_8859-13", "ISO-8859-13"}, {"windows1257", "WINDOWS-1257"}, {"cp-1257", "WINDOWS-1257"},
      {"ibm-775", "CP775"}, {"Ibm775", "CP775"}, {"kbl", "CP771"}, {"latin4", "ISO-8859-4"}, {"L6", "ISO-8859-10"},
      {"cp770", "CP770"}, {"cp_772", "CP772"}, {"773", "CP773"}, {"IBM774", "CP774"},
  };
  for (const auto& [alias, canonical] : typed) {
    // -c makes a charset that leaves some byte undefined drop that byte rather than fail, so every
    // alias can be run on the same file.
    const Outcome by_alias = Run({"-f", alias, "-c", dir.File("bytes")});
    const Outcome by_name = Run({"-f", canonical, "-c", dir.File("bytes")});
    EXPECT_EQ(by_alias.status, 0) << alias << by_alias.err;
    EXPECT_EQ(by_alias.out, by_name.out) << alias;
    // The output holds more bytes than the 223 that went in, so at least some high bytes became
    // multi-byte UTF-8 instead of all being dropped.
    EXPECT_GT(by_alias.out.size(), every_byte.size()) << alias;
  }
  // Each charset by every alias that -l lists.
  const Outcome list = Run({"-l"});
  // Charset values run from 0 to kCharsetKinds - 1. Each alias must appear in the -l listing and
  // must map back to its own value through FindCharset.
  for (int i = 0; i < kCharsetKinds; ++i) {
    const auto c = static_cast<Charset>(i);
    for (const auto alias : CharsetAliases(c)) {
      EXPECT_NE(list.out.find(std::string(alias)), std::string::npos) << alias;
      EXPECT_EQ(FindCharset(alias), c) << alias;
    }
  }
  EXPECT_EQ(Run({"-f", "us-ascii", "-t", "UTF8"}, "plain\n").out, "plain\n");
}

TEST_F(CliFull, WhatTheOutputCannotHold) {
  WriteBytes(dir.File("f.txt"), "line one\n" + w1257);
  WriteBytes(dir.File("keep.txt"), "old");
  Outcome o = Run({"-f", "1257", "-t", "ascii", "-o", dir.File("keep.txt"), dir.File("f.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("'" + dir.File("f.txt") + "': Error: line 2, column 1: \"\xE2\x80\x9E\" (U+201E)"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  EXPECT_EQ(o.out, "");

  // With -c the characters ASCII cannot hold vanish without a trace, and the count of them is
  // reported on standard error.
  o = Run({"-f", "1257", "-t", "ascii", "-c", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "line one\nZalgiris  5   10 C, aceeisuuz\n");
  EXPECT_NE(o.err.find("6 characters dropped"), std::string::npos) << o.err;
  // --translit and the iconv-style //TRANSLIT suffix must give byte-identical approximations.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "ascii", "--translit"}, {"-t", "ASCII//TRANSLIT"}}) {
    auto full = args;
    full.insert(full.begin(), {"-f", "1257"});
    full.push_back(dir.File("f.txt"));
    o = Run(full);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "line one\n\"Zalgiris\" - 5 EUR . 10 degC, aceeisuuz\n");
  }
  // The //IGNORE suffix is accepted on -t and ends with status 0.
  o = Run({"-f", "1257", "-t", "cp775//IGNORE", dir.File("f.txt")});
  EXPECT_EQ(o.status, 0) << o.err;
  // Broken UTF-8 is an error with its place, too. A file target stays as it
  // was; a stream, as with iconv, holds what came before the fault.
  WriteBytes(dir.File("broken.txt"), "ok\nab\xC4");
  o = Run({"-f", "utf-8", "-t", "1257", "-o", dir.File("keep.txt"), dir.File("broken.txt")});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("line 2, column 3"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Nothing was written"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  // Standard input to standard output: the status is still 1, and the stray lead byte must not
  // reach the output.
  o = Run({"-f", "utf-8", "-t", "1257"}, "ok\nab\xC4");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("the output stops before it"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find('\xC4'), std::string::npos);
}

TEST_F(CliFull, LineEnds) {
  const std::string mixed = "a\r\nb\nc\r\n";
  // Input ends are mixed CRLF and LF. lf turns every end into LF and crlf every end into CRLF,
  // while keep passes the bytes through. Both the "--eol x" and "--eol=x" spellings are accepted.
  EXPECT_EQ(Run({"-f", "ascii", "--eol", "lf"}, mixed).out, "a\nb\nc\n");
  EXPECT_EQ(Run({"-f", "ascii", "--eol=crlf"}, mixed).out, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Run({"-f", "ascii", "--eol", "keep"}, mixed).out, mixed);
}

// UTF-16 as iconv's users write it, found by its mark or its NULs; its
// faults are told as UTF-8's are; an 8-bit -f against it leaves it alone.
TEST_F(CliFull, Utf16InAndOut) {
  // Builds UTF-16 from UTF-8 one code unit at a time, high byte first when big is set. Surrogate
  // pairs are never produced.
  const auto utf16 = [](const std::string& utf8_text, bool big) {
    std::string s;
    for (std::size_t i = 0; i < utf8_text.size();) {
      const auto b = static_cast<unsigned char>(utf8_text[i]);
      // The sequence length comes from the lead byte: below 0x80 it is 1 byte, below 0xE0 it is 2,
      // otherwise 3. Four-byte sequences would be misread.
      const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;  // no pairs in this text
      // The mask keeps the lead byte's payload bits: for len 2, 0x7F >> 2 = 0x1F gives five bits;
      // for len 3, 0x7F >> 3 = 0x0F gives four.
      unsigned u = len == 1 ? b : b & (0x7F >> len);
      // Each continuation byte adds its low six bits. For example, 0xC5 0xBD gives (0x05 << 6) |
      // 0x3D = 0x17D.
      for (int k = 1; k < len; ++k) u = u << 6 | (static_cast<unsigned char>(utf8_text[i + k]) & 0x3F);
      i += len;
      s += static_cast<char>(big ? u >> 8 : u & 0xFF);
      s += static_cast<char>(big ? u & 0xFF : u >> 8);
    }
    return s;
  };
  const std::string le = utf16(utf8, false), be = utf16(utf8, true);
  WriteBytes(dir.File("marked.txt"), "\xFF\xFE" + le);
  WriteBytes(dir.File("plain.txt"), be);
  WriteBytes(dir.File("w.txt"), w1257);
  WriteBytes(dir.File("broken.txt"), std::string("a\0\n\0b\0\x00\xD8" "c\0", 10));
  WriteBytes(dir.File("keep.txt"), "old");
  WriteBytes(dir.File("word.txt"), utf16("\xC5\xBD" "odis\n", true));  // too short to be sure of
  // Each case holds the expected exit status, the exact standard output, and a text that must
  // appear somewhere on standard error.
  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string says;  // on standard error; empty: nothing
  } cases[] = {
      {{"-f", "UTF-16LE", dir.File("marked.txt")}, 0, utf8, ""},
      {{"-f", "utf16", dir.File("marked.txt")}, 0, utf8, ""},
      {{"-f", "UTF-16", dir.File("plain.txt")}, 0, utf8, ""},
      {{"-v", dir.File("marked.txt")}, 0, utf8, "Autodetected charset: UTF-16LE (1.00, with byte-order mark)"},
      {{"-v", dir.File("plain.txt")}, 0, utf8, "Autodetected charset: UTF-16BE (0.95)"},
      {{"-d", dir.File("marked.txt"), dir.File("plain.txt")}, 0,
       dir.File("marked.txt") + ": UTF-16LE (1.00, with byte-order mark)\n" + dir.File("plain.txt") + ": UTF-16BE (0.95)\n",
       ""},
      {{"-f", "1257", "-t", "UTF-16", dir.File("w.txt")}, 0, "\xFF\xFE" + le, ""},
      {{"-f", "1257", "-t", "utf-16be", dir.File("w.txt")}, 0, be, ""},
      {{"-f", "1257", "-t", "utf-16le", "--bom", dir.File("w.txt")}, 0, "\xFF\xFE" + le, ""},
      {{"-f", "UTF-16BE", "-t", "UTF-16LE", dir.File("plain.txt")}, 0, le, ""},
      {{"-f", "UTF-16LE", "-o", dir.File("keep.txt"), dir.File("broken.txt")}, 1, "",
       "Error: line 2, column 2: invalid UTF-16LE (bytes 00 D8 63 00). Nothing was written (-c drops such "
       "characters, --translit approximates them)."},
      {{"-f", "UTF-16LE", "-c", dir.File("broken.txt")}, 0, "a\nbc", "Warning: 1 character dropped."},
      {{"-f", "cp1257", "-i", dir.File("plain.txt")}, 1, "",
       "Error: -f says WINDOWS-1257, but the file looks like UTF-16BE (0.95); it was left alone"},
      {{"-f", "UTF-16LE", "-i", dir.File("plain.txt")}, 1, "", "but the file looks like UTF-16BE (0.95)"},
      {{"-f", "utf-8", "-i", dir.File("word.txt")}, 1, "", "-f says UTF-8, but the file looks like UTF-16BE (0.78)"},
      {{"-d", dir.File("word.txt")}, 0, dir.File("word.txt") + ": UTF-16BE (0.78)\n", ""},
      {{"--detect=all", dir.File("plain.txt")}, 0, dir.File("plain.txt") + ": UTF-16BE 0.95\n", ""},
      {{dir.File("word.txt")}, 0, "\xC5\xBD" "odis\n", ""},
      {{"--window", "-t", "utf-16", dir.File("w.txt")}, 2, "", "-t: the window's conversion has no UTF-16"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    EXPECT_EQ(o.status, c.status) << args << o.err;
    EXPECT_TRUE(o.out == c.out) << args << o.out;
    // An empty says means standard error must be completely empty, not merely free of some text.
    if (c.says.empty()) EXPECT_EQ(o.err, "");
    else EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  // keep.txt must survive the failed -o run. plain.txt and word.txt must survive the -i runs that
  // refused because -f contradicted the detection.
  EXPECT_EQ(ReadBytes(dir.File("keep.txt")), "old");
  EXPECT_EQ(ReadBytes(dir.File("plain.txt")), be);
  EXPECT_EQ(ReadBytes(dir.File("word.txt")), utf16("\xC5\xBD" "odis\n", true));
  // Standard input is detected from its beginning; in place, the file keeps a mark.
  EXPECT_EQ(Run({}, "\xFE\xFF" + be).out, utf8);
  // marked.txt still holds its UTF-16LE bytes here, because every case above only read it. Without
  // -f, -i detects it and rewrites it as UTF-8.
  const Outcome in_place = Run({"-i", dir.File("marked.txt")});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(ReadBytes(dir.File("marked.txt")), "\xEF\xBB\xBF" + utf8);
}

}  // namespace
}  // namespace vesmira
