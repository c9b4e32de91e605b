// Real write failures under Wine: ctest runs this program with a file-size
// limit (ulimit -f, SIGXFSZ ignored), so a write past the limit fails inside
// the system as a full disk would. After each failure the target is as it
// was and no temporary file is left.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_file.h"
#include "platform/file_io.h"
#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::size_t Limit() {
  const char* text = std::getenv("VESMIRA_FILE_SIZE_LIMIT");
  return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
}

class WriteFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    limit_ = Limit();
    if (limit_ == 0) GTEST_SKIP() << "run by ctest with a file-size limit";
  }
  std::size_t limit_ = 0;
  TempDir folder_{"Vesmira gedimai ąž"};
};

TEST_F(WriteFailures, SafeWriterAcrossTheLimit) {
  const std::wstring name = L"tikslas ū.txt";
  const std::string old_content = "senas turinys\r\n";
  struct Case {
    std::size_t size;
    std::size_t chunk;
  };
  std::vector<Case> cases;
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
    for (const std::size_t size : {limit_ - 1, limit_, limit_ + 1, limit_ + 4095, limit_ + 65537, 3 * limit_}) {
      cases.push_back({size, chunk});
    }
  }
  for (const bool existing : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes in chunks of " + std::to_string(c.chunk) +
                   (existing ? ", replacing" : ", new"));
      const std::wstring path = folder_.Wide(name);
      DeleteFileW(path.c_str());
      if (existing) {
        WriteBytes(path, old_content);
      }
      const std::string content(c.size, 'z');
      platform::SafeWriter writer;
      std::string reason;
      bool ok = writer.Open(platform::win::ToUtf8(path), &reason);
      for (std::size_t done = 0; ok && done < content.size(); done += c.chunk) {
        ok = writer.Write(content.data() + done, std::min(c.chunk, content.size() - done), &reason);
      }
      if (ok) {
        ok = writer.Commit(&reason);
      } else {
        // A failed write gives up the new file at once; the commit then fails.
        EXPECT_LE(folder_.Names().size(), existing ? 1u : 0u);
        std::string later;
        EXPECT_FALSE(writer.Commit(&later));
      }
      const bool fits = c.size <= limit_;
      EXPECT_EQ(ok, fits) << reason;
      if (!fits) {
        EXPECT_FALSE(reason.empty());
      }
      std::string now;
      if (fits) {
        ASSERT_TRUE(ReadBytes(path, &now));
        EXPECT_EQ(now.size(), c.size);
      } else if (existing) {
        ASSERT_TRUE(ReadBytes(path, &now));
        EXPECT_EQ(now, old_content);
      } else {
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
      }
      const auto listing = folder_.Names();
      EXPECT_LE(listing.size(), 1u);  // the target alone: no temporary file stays
    }
  }
}

TEST_F(WriteFailures, InPlaceConversionThatCannotBeWrittenLeavesTheInput) {
  // UTF-8 doubles every letter: an input below the limit whose output is above it.
  std::string input;
  const std::size_t letters = limit_ / 2 + 1000;
  for (std::size_t i = 0; i < letters; ++i) input += static_cast<char>(LetterCode(kWindows1257, static_cast<int>(i % kLetterCount)));
  ASSERT_LT(input.size(), limit_);
  const std::wstring path = folder_.Wide(L"vietoje ž.txt");
  WriteBytes(path, input);
  const std::string utf8_path = platform::win::ToUtf8(path);
  ConvertOptions options;
  options.input_charset = kWindows1257;
  options.output_charset = kUtf8;
  const ConvertResult r = ConvertFile(utf8_path, utf8_path, options);
  EXPECT_EQ(r.status, ConvertStatus::kOutputError);
  EXPECT_FALSE(r.reason.empty());
  std::string now;
  ASSERT_TRUE(ReadBytes(path, &now));
  EXPECT_EQ(now, input);
  EXPECT_EQ(folder_.Names(), std::set<std::string>{"vietoje ž.txt"});

  // The same to an 8-bit charset keeps the length and fits: it converts.
  options.output_charset = 1;
  const ConvertResult fits = ConvertFile(utf8_path, utf8_path, options);
  EXPECT_EQ(fits.status, ConvertStatus::kOk) << fits.reason;
  EXPECT_EQ(fits.letters, letters);
}

}  // namespace
}  // namespace vesmira
