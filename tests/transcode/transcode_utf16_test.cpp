// UTF-16 on either side of the full transcoder: iconv's names and iconv's
// bytes, faults where they are, marks and line ends by units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/transcode/transcode.h"
#include "conversion/transcode/transcode_pass.h"

#include "tests/transcode/transcode_run.h"

#ifndef _WIN32
#include "tests/charsets/pipe_run.h"
#endif

namespace vesmira {
namespace {

using test::Bytes;
using test::Conv;
using test::Convert;

// The tests' own UTF-16 of valid UTF-8, apart from the code under test.
std::string Units(const std::vector<unsigned>& units, bool big) {
  std::string s;
  s.reserve(2 * units.size());
  for (unsigned u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    s.push_back(big ? hi : lo);
    s.push_back(big ? lo : hi);
  }
  return s;
}

std::string Utf16(const std::string& utf8, bool big) {
  std::vector<unsigned> units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp < 0x10000) {
      units.push_back(cp);
    } else {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + (cp & 0x3FF));
    }
  }
  return Units(units, big);
}

const std::string kLe = "\xFF\xFE", kBe = "\xFE\xFF";
const std::string kSentence = "„Žalgiris“ – 5 € · 10 °C\r\nąčęėįšųūž ĄČĘĖĮŠŲŪŽ 😀\n";

TEST(Utf16, TheSentenceBothWaysInEitherOrder) {
  for (const bool big : {false, true}) {
    const Charset cs = big ? Charset::kUtf16Be : Charset::kUtf16Le;
    const Conv in = Convert(Utf16(kSentence, big), cs, Charset::kUtf8);
    EXPECT_EQ(in.r.status, TranscodeStatus::kOk);
    EXPECT_EQ(in.out, kSentence);
    EXPECT_FALSE(in.r.identical);
    const Conv out = Convert(kSentence, Charset::kUtf8, cs);
    EXPECT_EQ(out.r.status, TranscodeStatus::kOk);
    EXPECT_TRUE(out.out == Utf16(kSentence, big));
    EXPECT_EQ(out.r.bytes_out, out.out.size());
  }
  // Windows-1257 straight into UTF-16 and back.
  const std::string w1257 = "\x84\xDE" "algiris\x93 \x96 5 \x80\r\n";
  const Conv to16 = Convert(w1257, Charset::kWindows1257, Charset::kUtf16Be);
  EXPECT_TRUE(to16.out == Utf16("„Žalgiris“ – 5 €\r\n", true));
  EXPECT_TRUE(Convert(to16.out, Charset::kUtf16Be, Charset::kWindows1257).out == w1257);
}

// iconv's UTF-16: the mark says the order and is no text, big-endian without
// one; a second mark is a character. Its output starts with the mark in this
// machine's order, before the first character only. A leading mark under
// UTF-16LE or UTF-16BE is dropped, as UTF-8's is.
TEST(Utf16, MarksAsIconvReadsAndWritesThem) {
  const std::string ab_le = Units({'a', 0x17E}, false), ab_be = Units({'a', 0x17E}, true);
  const std::string native = std::endian::native == std::endian::little ? kLe : kBe;
  const bool big = std::endian::native == std::endian::big;
  const struct {
    const char* name;
    std::string in;
    Charset from, to;
    bool mark;  // byte_order_mark asked for
    std::string out;
    bool identical;
  } cases[] = {
      {"LE mark read", kLe + ab_le, Charset::kUtf16, Charset::kUtf8, false, "až", false},
      {"BE mark read", kBe + ab_be, Charset::kUtf16, Charset::kUtf8, false, "až", false},
      {"no mark is big-endian", ab_be, Charset::kUtf16, Charset::kUtf8, false, "až", false},
      {"second mark is text", kLe + kLe + ab_le, Charset::kUtf16, Charset::kUtf8, false, "\uFEFFaž", false},
      {"the other mark after one", kLe + kBe, Charset::kUtf16, Charset::kUtf8, false, "\uFFFE", false},
      {"only a mark", kLe, Charset::kUtf16, Charset::kUtf8, false, "", false},
      {"mark written first", "až", Charset::kUtf8, Charset::kUtf16, false, native + Utf16("až", big), false},
      {"mark not doubled", "až", Charset::kUtf8, Charset::kUtf16, true, native + Utf16("až", big), false},
      {"no text, no mark", "", Charset::kUtf8, Charset::kUtf16, false, "", true},
      {"marked UTF-16 stays", native + Utf16("až", big), Charset::kUtf16, Charset::kUtf16, false,
       native + Utf16("až", big), true},
      {"unmarked UTF-16 gains it", ab_be, Charset::kUtf16, Charset::kUtf16, false, native + Utf16("až", big), false},
      {"unmarked UTF-16 to BE", ab_be, Charset::kUtf16, Charset::kUtf16Be, false, ab_be, true},
      {"LE leading mark dropped", kLe + ab_le, Charset::kUtf16Le, Charset::kUtf8, false, "až", false},
      {"BE leading mark dropped", kBe + ab_be, Charset::kUtf16Be, Charset::kCp775, false, "a\xD8", false},
      {"LE mark kept when asked", kLe + ab_le, Charset::kUtf16Le, Charset::kUtf16Le, true, kLe + ab_le, true},
      {"LE mark dropped", kLe + ab_le, Charset::kUtf16Le, Charset::kUtf16Le, false, ab_le, false},
      {"LE mark to a marked UTF-16", kLe + ab_le, Charset::kUtf16Le, Charset::kUtf16, false,
       native + Utf16("až", big), !big},
      {"BE mark asked for", "až", Charset::kUtf8, Charset::kUtf16Be, true, kBe + ab_be, false},
      {"LE mark on empty output", "", Charset::kCp775, Charset::kUtf16Le, true, kLe, false},
      {"mark inside stays", Units({'a', 0xFEFF}, false), Charset::kUtf16Le, Charset::kUtf16Be, false,
       Units({'a', 0xFEFF}, true), false},
      {"order swapped", ab_le, Charset::kUtf16Le, Charset::kUtf16Be, false, ab_be, false},
      {"swapping what reads alike", Units({0x2020}, false), Charset::kUtf16Le, Charset::kUtf16Be, false,
       Units({0x2020}, true), true},
      {"swapping, then a unit that changes", Units({0x2020, 'a'}, false), Charset::kUtf16Le, Charset::kUtf16Be,
       false, Units({0x2020, 'a'}, true), false},
      {"swapping many that read alike", Units(std::vector<unsigned>(40, 0x2020), false), Charset::kUtf16Le,
       Charset::kUtf16Be, false, Units(std::vector<unsigned>(40, 0x2020), true), true},
      {"swapping many, one of them changes", Units({0x2020, 0x2020, 'a'}, false) + Units(std::vector<unsigned>(40, 0x2020), false),
       Charset::kUtf16Le, Charset::kUtf16Be, false,
       Units({0x2020, 0x2020, 'a'}, true) + Units(std::vector<unsigned>(40, 0x2020), true), false},
  };
  for (const auto& c : cases) {
    const Conv run = Convert(c.in, c.from, c.to, Unmappable::kStop, LineEnds::kKeep, c.mark);
    EXPECT_EQ(run.r.status, TranscodeStatus::kOk) << c.name;
    EXPECT_TRUE(run.out == c.out) << c.name;
    EXPECT_EQ(run.r.identical, c.identical) << c.name;
  }
}

// A fault of UTF-16, at every distance from the 1 MiB block edge and at the
// very end: one problem at the right place, shown as UTF-8's faults are.
struct Bad16 {
  const char* name;
  std::vector<unsigned> units;  // the fault and what follows, as units
  bool odd_byte;                // ...then one byte more
  std::size_t shown_units;      // units the message shows (the odd byte besides)
  int dropped;                  // problems under kDrop
  std::string rest;             // the text after the fault, as UTF-8
};

const Bad16 kBad16[] = {
    {"lone high surrogate", {0xD83D, 'z'}, false, 2, 1, "z"},
    {"lone low surrogate", {0xDE00, 'z'}, false, 1, 1, "z"},
    {"two highs then a pair", {0xD83D, 0xD83D, 0xDE00}, false, 2, 1, "😀"},
    {"high at the end", {0xD83D}, false, 1, 1, ""},
    {"odd byte at the end", {}, true, 0, 1, ""},
    {"high and an odd byte at the end", {0xD83D}, true, 1, 1, ""},
};

void PrintTo(const Bad16& c, std::ostream* os) { *os << c.name; }

class BadUtf16 : public ::testing::TestWithParam<Bad16> {};

TEST_P(BadUtf16, StopsWithPositionDropsAndReplaces) {
  const Bad16& c = GetParam();
  for (const bool big : {false, true}) {
    const Charset cs = big ? Charset::kUtf16Be : Charset::kUtf16Le;
    for (std::size_t before : {std::size_t{0}, std::size_t{3}, kTranscodeBlockSize / 2 - 2, kTranscodeBlockSize / 2 - 1,
                               kTranscodeBlockSize / 2, kTranscodeBlockSize / 2 + 1}) {
      // Three lines, the third "ą" then ASCII up to the fault: `before` units in all
      // (five at least).
      std::string head8 = "x\ny\ną";
      if (before > 5) head8 += std::string(before - 5, 'a');
      const std::string head = Utf16(head8, big);
      std::string in = head + Units(c.units, big);
      if (c.odd_byte) in += 'q';
      SCOPED_TRACE(std::string(c.name) + (big ? " BE" : " LE") + " after " + std::to_string(head.size()) + " bytes");

      const Conv stop = Convert(in, cs, Charset::kUtf8);
      EXPECT_EQ(stop.r.status, TranscodeStatus::kUnmappable);
      EXPECT_TRUE(stop.out.empty());
      ASSERT_TRUE(stop.r.problem.has_value());
      EXPECT_TRUE(stop.r.problem->invalid_input);
      EXPECT_EQ(stop.r.problem->offset, head.size());
      EXPECT_EQ(stop.r.problem->line, 3u);
      EXPECT_EQ(stop.r.problem->column, std::max<std::size_t>(before, 5) - 3);
      const std::string shown = in.substr(head.size(), c.shown_units * 2 + (c.odd_byte ? 1 : 0));
      EXPECT_EQ(stop.r.problem->bytes, shown);

      const Conv drop = Convert(in, cs, Charset::kUtf8, Unmappable::kDrop);
      EXPECT_EQ(drop.r.status, TranscodeStatus::kOk);
      EXPECT_EQ(drop.out, head8 + c.rest);
      EXPECT_EQ(drop.r.dropped, static_cast<std::uint64_t>(c.dropped));

      const Conv to8 = Convert(in, cs, Charset::kCp775, Unmappable::kTranslit);
      std::string want = "x\ny\n\xD0" + head8.substr(6);
      for (int u = 0; u < c.dropped; ++u) want += '?';
      const Conv rest8 = Convert(c.rest, Charset::kUtf8, Charset::kCp775, Unmappable::kTranslit);
      EXPECT_EQ(to8.out, want + rest8.out);

      const Conv to16 = Convert(in, cs, cs, Unmappable::kTranslit);
      std::string replaced = head8;
      for (int u = 0; u < c.dropped; ++u) replaced += "\uFFFD";
      EXPECT_TRUE(to16.out == Utf16(replaced + c.rest, big));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadUtf16, ::testing::ValuesIn(kBad16), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
  return n;
});

TEST(Utf16, MessageNamesTheBytesAsUtf8sDo) {
  const Conv run = Convert(Units({'a', '\n', 'b', 0xD83D, 'c'}, false), Charset::kUtf16Le, Charset::kUtf8);
  ASSERT_TRUE(run.r.problem.has_value());
  EXPECT_EQ(DescribeProblem(*run.r.problem, Charset::kUtf16Le, Charset::kUtf8),
            "line 2, column 2: invalid UTF-16LE (bytes 3D D8 63 00)");
  const Conv held = Convert(kBe + Units({'a', 0x20AC}, true), Charset::kUtf16, Charset::kCp775);
  ASSERT_TRUE(held.r.problem.has_value());
  EXPECT_EQ(DescribeProblem(*held.r.problem, Charset::kUtf16, Charset::kCp775),
            "line 1, column 2: \"€\" (U+20AC) cannot be written in CP775");
  EXPECT_EQ(held.r.problem->offset, 4u);
}

// Fed in pieces of any size, a pass gives the bytes of the whole, with the
// surrogate pairs, the order's mark and the line ends cut anywhere.
TEST(Utf16, PiecesOfAnySizeGiveTheSameBytes) {
  const std::string text = "ą😀\r\nž\r\n€ \uFEFF😀\r\n";
  const struct {
    std::string in;
    Charset from, to;
    LineEnds eol;
  } cases[] = {
      {kLe + Utf16(text, false), Charset::kUtf16, Charset::kUtf8, LineEnds::kLf},
      {Utf16(text, true), Charset::kUtf16, Charset::kUtf16Le, LineEnds::kKeep},
      {Utf16(text, false), Charset::kUtf16Le, Charset::kUtf16, LineEnds::kLf},
      {Utf16(text, true) + "\xD8", Charset::kUtf16Be, Charset::kUtf16Le, LineEnds::kCrlf},
      {text, Charset::kUtf8, Charset::kUtf16Be, LineEnds::kLf},
      {"\xE0\r\n\xEB\r", Charset::kWindows1257, Charset::kUtf16, LineEnds::kLf},
  };
  for (const auto& c : cases) {
    TranscodeOptions o;
    o.from = c.from;
    o.to = c.to;
    o.policy = Unmappable::kTranslit;
    o.eol = c.eol;
    std::string whole;
    TranscodeBuffer(Bytes(c.in), &whole, o);
    for (std::size_t piece : {1, 2, 3, 5}) {
      TranscodePass pass(o);
      std::string out;
      std::vector<std::uint8_t> buf(TranscodePass::MaxOutput(o, piece + 8));
      for (std::size_t i = 0; i < c.in.size(); i += piece) {
        const std::size_t n = std::min(piece, c.in.size() - i);
        out.append(reinterpret_cast<const char*>(buf.data()),
                   pass.Feed(reinterpret_cast<const std::uint8_t*>(c.in.data()) + i, n, buf.data()));
      }
      out.append(reinterpret_cast<const char*>(buf.data()), pass.Finish(buf.data()));
      EXPECT_TRUE(out == whole) << CanonicalName(c.from) << " -> " << CanonicalName(c.to) << " in pieces of " << piece;
    }
  }
}

TEST(Utf16, LineEndsByUnits) {
  // U+0D0A and U+0A0D hold the bytes of CR and LF: they are not line ends.
  const std::string text = "a\r\nb\nc\r\u0D0A\u0A0D\n";
  for (const bool big : {false, true}) {
    const Charset cs = big ? Charset::kUtf16Be : Charset::kUtf16Le;
    const std::string in = Utf16(text, big);
    EXPECT_TRUE(Convert(in, cs, cs, Unmappable::kStop, LineEnds::kLf).out == Utf16("a\nb\nc\r\u0D0A\u0A0D\n", big));
    EXPECT_TRUE(Convert(in, cs, cs, Unmappable::kStop, LineEnds::kCrlf).out ==
                Utf16("a\r\nb\r\nc\r\u0D0A\u0A0D\r\n", big));
    EXPECT_EQ(Convert(in, cs, Charset::kUtf8, Unmappable::kStop, LineEnds::kCrlf).out,
              "a\r\nb\r\nc\r\u0D0A\u0A0D\r\n");
    const Conv lf = Convert(Utf16("x\n", big), cs, cs, Unmappable::kStop, LineEnds::kLf);
    EXPECT_TRUE(lf.r.identical);
    // A line is counted at the unit U+000A only.
    const Conv where = Convert(in, cs, Charset::kAscii);
    ASSERT_TRUE(where.r.problem.has_value());
    EXPECT_EQ(where.r.problem->code_point, 0x0D0Au);
    EXPECT_EQ(where.r.problem->line, 3u);
    EXPECT_EQ(where.r.problem->column, 3u);
  }
  // A CR held at the end of the input goes out as a unit.
  EXPECT_TRUE(Convert("a\r", Charset::kUtf8, Charset::kUtf16Le, Unmappable::kStop, LineEnds::kLf).out ==
              Units({'a', '\r'}, false));
}

// A surrogate pair is one column.
TEST(Utf16, ProblemPositionPastManyBlocks) {
  std::string text;
  std::uint64_t lines = 0;
  while (text.size() < 3 * kTranscodeBlockSize / 2) {
    text += "eilutė su 😀 ir č\n";
    ++lines;
  }
  const std::string in = Utf16(text + "a😀", false) + Units({0xDC00}, false);
  const Conv run = Convert(in, Charset::kUtf16Le, Charset::kUtf8);
  ASSERT_TRUE(run.r.problem.has_value());
  EXPECT_EQ(run.r.problem->line, lines + 1);
  EXPECT_EQ(run.r.problem->column, 3u);
  EXPECT_EQ(run.r.problem->offset, in.size() - 2);
}

#ifndef _WIN32
std::string Iconv(const std::string& in, std::string_view from, std::string_view to, bool drop, int* status) {
  std::vector<std::string> args = {"iconv"};
  if (drop) args.push_back("-c");
  args.insert(args.end(), {"-f", std::string(from), "-t", std::string(to)});
  const auto r = test::RunWithInput(args, in);
  EXPECT_TRUE(r.started);
  *status = r.exit_code;
  return r.out;
}

// Every direction with UTF-16 on a side, byte for byte against iconv: where
// iconv converts, the same bytes; where it stops, it has written what comes
// before the problem we report. Leading marks under UTF-16LE and UTF-16BE are
// left out: iconv keeps them as text, the converter drops them as UTF-8's.
TEST(TranscodeVsIconv, Utf16EveryDirection) {
  const std::vector<Charset> charsets = {Charset::kUtf8,  Charset::kWindows1257, Charset::kCp775,
                                         Charset::kUtf16, Charset::kUtf16Le,    Charset::kUtf16Be};
  const std::string texts[] = {
      kSentence,
      "Ąžuolas, šaka; ĖČŲ.\r\n",                  // every 8-bit charset holds it
      "a\uFEFFb \uFEFF\n",                            // marks in the middle
      "𝄞 \U0010FFFF \uFFFD \uFFFF \uE000 \u07FF\u0800\n",  // pairs and the edges of each length
      "",
  };
  for (const auto& text : texts) {
    for (Charset from : charsets) {
      int status = 0;
      const std::string in = Iconv(text, "UTF-8", CanonicalName(from), false, &status);
      if (status != 0) continue;  // the 8-bit charset lacks some character
      for (Charset to : charsets) {
        if (!IsUtf16(from) && !IsUtf16(to)) continue;
        SCOPED_TRACE(std::string(CanonicalName(from)) + " -> " + std::string(CanonicalName(to)) + ": " + text);
        const std::string want = Iconv(in, CanonicalName(from), CanonicalName(to), false, &status);
        const Conv run = Convert(in, from, to);
        if (status == 0) {
          EXPECT_EQ(run.r.status, TranscodeStatus::kOk);
          EXPECT_TRUE(run.out == want);
        } else {
          EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
          ASSERT_TRUE(run.r.problem.has_value());
          EXPECT_TRUE(Convert(in.substr(0, run.r.problem->offset), from, to).out == want);
        }
        const std::string dropped = Iconv(in, CanonicalName(from), CanonicalName(to), true, &status);
        EXPECT_TRUE(Convert(in, from, to, Unmappable::kDrop).out == dropped);
      }
    }
  }
}

// Broken UTF-16 against iconv, in each order and by the plain name: where it
// stops, and (but for a cut at the end, which iconv refuses even with -c)
// what -c leaves.
TEST(TranscodeVsIconv, BrokenUtf16StopsAndDropsAsIconvDoes) {
  const struct {
    const char* name;
    std::vector<unsigned> units;
    bool odd_byte;
  } cases[] = {
      {"lone high", {'a', 0xD800, 'b'}, false},
      {"lone low", {'a', 0xDC00, 'b'}, false},
      {"two highs then a pair", {'a', 0xDBFF, 0xD800, 0xDC00, 'b'}, false},
      {"pair backwards", {0xDC00, 0xD800, 'b'}, false},
      {"high at the end", {'a', 0xD800}, false},
      {"odd byte", {'a', 0x17E}, true},
  };
  for (const auto& c : cases) {
    for (Charset from : {Charset::kUtf16Le, Charset::kUtf16Be, Charset::kUtf16}) {
      const bool big = from != Charset::kUtf16Le;
      std::string in = (from == Charset::kUtf16 ? kBe : "") + Units(c.units, big);
      if (c.odd_byte) in += 'z';
      for (Charset to : {Charset::kUtf8, Charset::kWindows1257, Charset::kUtf16, Charset::kUtf16Le}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::string(CanonicalName(from)) + " -> " +
                     std::string(CanonicalName(to)));
        int status = 0;
        const std::string want = Iconv(in, CanonicalName(from), CanonicalName(to), false, &status);
        EXPECT_NE(status, 0);
        const Conv run = Convert(in, from, to);
        EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
        ASSERT_TRUE(run.r.problem.has_value());
        EXPECT_TRUE(run.r.problem->invalid_input);
        EXPECT_TRUE(Convert(in.substr(0, run.r.problem->offset), from, to).out == want);
        const bool cut_at_end = c.odd_byte || c.units.back() == 0xD800;
        if (cut_at_end) continue;
        const std::string dropped = Iconv(in, CanonicalName(from), CanonicalName(to), true, &status);
        EXPECT_TRUE(Convert(in, from, to, Unmappable::kDrop).out == dropped);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vesmira
