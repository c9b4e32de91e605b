// Everyday Lithuanian documents (a letter with quotes, dashes, the euro and
// no-break spaces; an invoice with a frame) through the window's conversion in
// every direction, against iconv: byte for byte wherever the output holds
// every character, the nearest text for each character it cannot hold, and
// the committed outputs that the windows' own tests compare with are the same.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_file.h"
#include "conversion/charsets/translit_table.h"
#include "tests/charsets/pipe_run.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;

const std::string kDocuments = VESMIRA_TEST_DATA "/documents/";

std::string Iconv(const std::string& from, const std::string& to, const std::string& bytes, bool* ok = nullptr) {
  const auto r = test::RunWithInput({"iconv", "-f", from, "-t", to}, bytes);
  if (ok) *ok = r.started && r.exit_code == 0;
  return r.out;
}

// The characters of UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

char32_t CodePoint(const std::string& ch) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(ch[i])); };
  if (ch.size() == 1) return b(0);
  if (ch.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

struct Expected {
  std::string bytes;
  std::uint64_t letters = 0, nearest = 0;
  bool holds_everything = true;
};

// Each character as iconv writes it in the output's code page alone; where
// iconv cannot, the ASCII row's letter or the nearest text.
Expected ByIconv(const std::string& text, int to) {
  Expected e;
  const std::string charset(CanonicalName(WindowRowCharset(to)));
  if (to == kUtf8) e.bytes.assign(kByteOrderMark.begin(), kByteOrderMark.end());
  for (const std::string& ch : Characters(text)) {
    const char32_t cp = CodePoint(ch);
    int letter = -1;
    for (int c = 0; c < kLetterCount; ++c) {
      if (kLetterCodePoints[static_cast<std::size_t>(c)] == cp) letter = c;
    }
    if (letter >= 0) ++e.letters;
    static std::map<std::pair<int, std::string>, std::string> known;
    auto [at, fresh] = known.try_emplace({to, ch});
    // -c: a character the output lacks comes back as nothing, quietly.
    if (fresh) at->second = test::RunWithInput({"iconv", "-c", "-f", "UTF-8", "-t", charset}, ch).out;
    const std::string& one = at->second;
    if (!one.empty()) {
      e.bytes += one;
    } else if (to == kAscii && letter >= 0) {
      e.bytes += static_cast<char>(LetterCode(kAscii, letter));
    } else {
      const char* text_for = TranslitText(cp);
      e.bytes += text_for ? text_for : "?";
      ++e.nearest;
      e.holds_everything = false;
    }
  }
  return e;
}

TEST(Documents, EveryDirectionAgainstIconv) {
  if (!Iconv("UTF-8", "UTF-8", "x").size()) GTEST_SKIP() << "no iconv here";
  TempDir dir;
  struct Document {
    const char* name;
    int row;
  } documents[] = {{"laiskas", 4}, {"saskaita", 1}};
  for (const auto& d : documents) {
    const std::string stem = kDocuments + d.name + ".in" + std::to_string(d.row);
    const std::string input = ReadBytes(stem + ".txt");
    const std::string from(CanonicalName(WindowRowCharset(d.row)));
    bool decoded = false;
    const std::string text = Iconv(from, "UTF-8", input, &decoded);
    ASSERT_TRUE(decoded) << d.name;
    ASSERT_EQ(text, ReadBytes(kDocuments + d.name + ".utf8.txt")) << d.name;
    for (int to = 0; to < kCharsetCount; ++to) {
      SCOPED_TRACE(std::string(d.name) + " from " + from + " to row " + std::to_string(to));
      Expected expected = ByIconv(text, to);
      if (to == d.row) expected.bytes = input;  // a row into itself keeps every byte
      if (expected.holds_everything) {
        bool whole = false;
        std::string iconv_whole = Iconv(from, std::string(CanonicalName(WindowRowCharset(to))), input, &whole);
        if (to == kUtf8) iconv_whole.insert(0, "\xEF\xBB\xBF");
        ASSERT_TRUE(whole);
        EXPECT_TRUE(iconv_whole == expected.bytes);
      }
      const ConvertResult r = ConvertFile(stem + ".txt", dir.File("out"), {d.row, to, true});
      ASSERT_EQ(r.status, ConvertStatus::kOk) << r.reason;
      EXPECT_TRUE(ReadBytes(dir.File("out")) == expected.bytes);
      EXPECT_EQ(r.letters, expected.letters);
      EXPECT_EQ(r.nearest, to == d.row ? 0 : expected.nearest);
      EXPECT_TRUE(ReadBytes(stem + ".out" + std::to_string(to) + ".txt") == expected.bytes)
          << "run scripts/gen_window_documents.sh again";
    }
  }
}

}  // namespace
}  // namespace vesmira
