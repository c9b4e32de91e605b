// vesmira-convert --repair on real Lithuanian documents damaged as programs
// damage them: glibc's iconv, Python's codecs, and a reading as Windows does
// it, which gives the bytes its code page leaves undefined a character of the
// same value (0x81 is U+0081) where iconv and Python refuse. -d names what it
// finds, --repair undoes it, -v says per file what was undone; -r, -i, -b and
// --dry-run work with it as with any conversion.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "conversion/repair/repair.h"
#include "tests/charsets/pipe_run.h"
#include "tests/cli/cli_run.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

std::string Source(const std::string& path) {
  std::ifstream in(std::string(VESMIRA_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Python writes every accident of every document at once (its start is
// slow): OUT/<document>.<chain>.<strict|as-windows> where its codecs can
// make it, for the chains given as ORIGINAL:READING[,READING].
constexpr const char* kPythonAccidents = R"(
import codecs, os, sys
codecs.register_error("as-windows", lambda e: (e.object[e.start:e.end].decode("latin-1"), e.end))
out, documents, chains = sys.argv[1], sys.argv[2].split(":"), sys.argv[3:]
for document in documents:
    text = open(document, encoding="utf-8", newline="").read()
    for i, chain in enumerate(chains):
        original, readings = chain.split(":")
        for errors in ("strict", "as-windows"):
            try:
                data = text.encode(original)
                for reading in readings.split(","):
                    data = data.decode(reading, errors).encode("utf-8")
            except UnicodeError:
                continue
            with open(os.path.join(out, f"{os.path.basename(document)}.{i}.{errors}"), "wb") as f:
                f.write(data)
)";

enum class Maker { kIconv, kPython, kWindows };
const char* Name(Maker m) { return m == Maker::kIconv ? "iconv" : m == Maker::kPython ? "Python" : "as Windows reads"; }

// The damaged bytes, or nothing where iconv refuses (a character the
// original cannot hold, a byte the reading leaves undefined).
std::optional<std::string> IconvDamage(const std::string& text, const RepairChain& chain) {
  auto step = [](const std::string& from, const std::string& to, const std::string& bytes) -> std::optional<std::string> {
    const auto r = test::RunWithInput({"iconv", "-f", from, "-t", to}, bytes);
    if (!r.started || r.exit_code != 0) return std::nullopt;
    return r.out;
  };
  auto bytes = step("UTF-8", std::string(chain.original), text);
  for (const auto reading : chain.wrong_readings) {
    if (!bytes) break;
    bytes = step(std::string(reading), "UTF-8", *bytes);
  }
  return bytes;
}

bool Have(const std::vector<std::string>& argv) {
  const auto r = test::RunWithInput(argv, "");
  return r.started && r.exit_code == 0;
}

class RepairCli : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir streams;
  test::Converter converter{streams.path().string()};

  Outcome Run(std::vector<std::string> args) { return converter.Run(std::move(args)); }
};

TEST_F(RepairCli, AccidentsMadeByIconvPythonAndWindowsComeBack) {
  const std::vector<std::string> documents = {"laiskas.utf8.txt", "saskaita.utf8.txt"};
  const RepairChain accidents[] = {
      {"UTF-8", {"WINDOWS-1257"}},
      {"UTF-8", {"WINDOWS-1252"}},
      {"UTF-8", {"ISO-8859-1"}},
      {"UTF-8", {"ISO-8859-13"}},
      {"UTF-8", {"WINDOWS-1251"}},
      {"UTF-8", {"WINDOWS-1252", "WINDOWS-1252"}},
      {"UTF-8", {"WINDOWS-1257", "WINDOWS-1252"}},
      {"UTF-8", {"ISO-8859-1", "ISO-8859-1"}},
      {"CP775", {"WINDOWS-1257"}},
      {"CP775", {"WINDOWS-1252"}},
      {"WINDOWS-1257", {"WINDOWS-1252"}},
  };
  const bool have_iconv = Have({"iconv", "-f", "UTF-8", "-t", "CP775"});
  const TempDir made_by_python;
  const std::string folder = std::string(VESMIRA_SOURCE_DIR) + "/tests/data/documents/";
  std::vector<std::string> argv = {"python3", "-c", kPythonAccidents, made_by_python.str(),
                                   folder + documents[0] + ":" + folder + documents[1]};
  for (const auto& chain : accidents) {
    std::string readings;
    for (const auto r : chain.wrong_readings) readings += (readings.empty() ? "" : ",") + std::string(r);
    argv.push_back(std::string(chain.original) + ":" + readings);
  }
  const bool have_python = Have(argv);
  if (!have_iconv && !have_python) GTEST_SKIP() << "neither iconv nor python3 here";

  int made = 0, only_as_windows = 0;
  for (std::size_t i = 0; i < std::size(accidents); ++i) {
    const RepairChain& chain = accidents[i];
    int made_here = 0;
    for (const auto& document : documents) {
      const std::string text = Source("tests/data/documents/" + document);
      ASSERT_FALSE(text.empty()) << document;
      const std::string python = made_by_python.File(document + "." + std::to_string(i) + ".");
      std::map<Maker, std::optional<std::string>> damaged;
      if (have_iconv) damaged[Maker::kIconv] = IconvDamage(text, chain);
      if (have_python && fs::exists(python + "strict")) damaged[Maker::kPython] = ReadBytes(python + "strict");
      if (have_python && fs::exists(python + "as-windows")) damaged[Maker::kWindows] = ReadBytes(python + "as-windows");
      for (const auto& [maker, bytes] : damaged) {
        if (!bytes) continue;
        const std::string what = DescribeRepair(chain) + " by " + Name(maker) + " from " + document;
        ASSERT_NE(*bytes, text) << what;
        ++made_here;
        only_as_windows += maker == Maker::kWindows && !damaged.count(Maker::kPython);
        const std::string file = dir.File(document);
        WriteBytes(file, *bytes);

        Outcome o = Run({"--repair", "-v", file});
        EXPECT_EQ(o.status, 0) << what << ": " << o.err;
        EXPECT_EQ(o.out, text) << what;
        // What was undone is a chain that makes these bytes from the text
        // (ISO-8859-1 and Windows-1252 make most texts alike), said as -d says it.
        const std::size_t at = o.err.find("Repaired: ");
        ASSERT_NE(at, std::string::npos) << what << ": " << o.err;
        const std::string said = o.err.substr(at + 10, o.err.find(" (", at) - at - 10);
        o = Run({"-d", "--repair", file});
        EXPECT_EQ(o.out.substr(0, o.out.rfind(" (")), file + ": " + said) << what;
        o = Run({"-d", file});
        EXPECT_NE(o.out.find("; likely " + said + " ("), std::string::npos) << what << ": " << o.out;
        EXPECT_NE(o.out.find(": --repair undoes it\n"), std::string::npos) << o.out;
      }
    }
    EXPECT_GT(made_here, 0) << DescribeRepair(chain) << ": no maker could make it";
    made += made_here;
  }
  EXPECT_GE(made, 20);
  // "č" is C4 8D in UTF-8, and 8D is undefined in Windows-1252: only a
  // reading as Windows does it makes that accident of these documents.
  if (have_python) {
    EXPECT_GT(only_as_windows, 5);
  }
}

std::int64_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_ino) : -1;
}

// A folder of files, some damaged and some not: -r -i -b repairs those that
// need it (with backups of what they were), converts the others as usual,
// leaves clean UTF-8 alone, and says per file what it did; --dry-run first
// changes nothing.
TEST_F(RepairCli, FolderRepairedInPlaceWithBackups) {
  const std::string text = Source("tests/data/documents/laiskas.utf8.txt");
  ASSERT_FALSE(text.empty());
  // UTF-8 read as Latin-1 once, and twice; Windows-1257; clean UTF-8.
  std::string once, twice;
  for (const unsigned char b : text) test::AppendUtf8(b, &once);
  for (const unsigned char b : once) test::AppendUtf8(b, &twice);
  const std::string w1257 = "Gerb. p. \xDEukauskai, d\xEBkojame u\xFE J\xFBs\xF8 u\xFEsakym\xE0.\n";
  const std::string w1257_as_utf8 = "Gerb. p. Žukauskai, dėkojame už Jūsų užsakymą.\n";
  std::filesystem::create_directories(dir.path() / "sub");
  WriteBytes(dir.File("once.txt"), once);
  WriteBytes(dir.File("sub/twice.txt"), twice);
  WriteBytes(dir.File("sub/w1257.txt"), w1257);
  WriteBytes(dir.File("clean.txt"), text);
  const auto clean_inode = Inode(dir.File("clean.txt"));

  Outcome o = Run({"--repair", "-r", "-i", "-b", "--dry-run", "-v", dir.str()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("once.txt")), once);
  EXPECT_EQ(ReadBytes(dir.File("sub/twice.txt")), twice);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"clean.txt", "once.txt", "sub"}));

  o = Run({"--repair", "-r", "-i", "-b", "-v", dir.str()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("once.txt")), text);
  EXPECT_EQ(ReadBytes(dir.File("sub/twice.txt")), text);
  EXPECT_EQ(ReadBytes(dir.File("sub/w1257.txt")), w1257_as_utf8);
  EXPECT_EQ(ReadBytes(dir.File("clean.txt")), text);
  EXPECT_EQ(Inode(dir.File("clean.txt")), clean_inode) << "clean UTF-8 left as it is";
  EXPECT_EQ(ReadBytes(dir.File("once.txt~")), once);
  EXPECT_EQ(ReadBytes(dir.File("sub/twice.txt~")), twice);
  EXPECT_EQ(ReadBytes(dir.File("sub/w1257.txt~")), w1257);
  EXPECT_EQ(test::NamesIn(dir.path() / "sub"),
            (std::set<std::string>{"twice.txt", "twice.txt~", "w1257.txt", "w1257.txt~"}));
  struct Said {
    std::string file, line;
  } said[] = {
      {"once.txt", "Repaired: UTF-8 read as ISO-8859-1, saved as UTF-8 ("},
      {"sub/twice.txt", "Repaired: UTF-8 read as ISO-8859-1, saved as UTF-8, read as ISO-8859-1, saved as UTF-8 ("},
      {"sub/w1257.txt", "nothing to repair found"},
      {"clean.txt", "nothing to repair found"},
  };
  for (const auto& s : said)
    EXPECT_NE(o.err.find("'" + dir.File(s.file) + "': " + s.line), std::string::npos) << s.file << "\n" << o.err;

  // Run again: nothing is left to repair, and the backups are not taken.
  o = Run({"--repair", "-r", "-i", "-b", "-v", dir.str()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("Repaired:"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("~'"), std::string::npos) << o.err;
  EXPECT_EQ(ReadBytes(dir.File("once.txt~")), once);
}

// -d and --detect=all read standard input once: the detection and the
// repair search share its start.
TEST_F(RepairCli, DetectionOfStandardInputNamesTheAccident) {
  std::string once;
  for (const unsigned char b : std::string("Žąsys ūžė, o gandrai parskrido į Šiaulius.\n")) test::AppendUtf8(b, &once);
  test::RunSettings s;
  s.stdin_bytes = once;
  Outcome o = converter.Run({"-d"}, s);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, o.out.find(" (", 12)), "-: UTF-8 (1.00); likely UTF-8 read as ISO-8859-1, saved as UTF-8");
  o = converter.Run({"-d", "--repair"}, s);
  EXPECT_EQ(o.out.substr(0, o.out.find(" (")), "-: UTF-8 read as ISO-8859-1, saved as UTF-8");
  // --detect=all lists the readings, and the accident after them.
  o = converter.Run({"--detect=all"}, s);
  EXPECT_EQ(o.out.rfind("-: UTF-8 1.00, ", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("; likely UTF-8 read as ISO-8859-1, saved as UTF-8 ("), std::string::npos) << o.out;
  o = converter.Run({"--detect=all", "--repair"}, s);
  EXPECT_EQ(o.out.substr(0, o.out.find(" (")), "-: UTF-8 read as ISO-8859-1, saved as UTF-8");
}

}  // namespace
}  // namespace vesmira
