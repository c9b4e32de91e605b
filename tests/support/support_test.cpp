// The shared test helpers: a test that trusts them must be able to.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira::test {
namespace {

namespace fs = std::filesystem;

// Builds a tree that is hard to remove: a folder with no permissions that holds a read-only folder
// and its file, plus a read-only file. The destructor must still delete all of it.
TEST(TempDir, FreshEachTimeAndRemovedWithWhatATestLockedUp) {
  fs::path first, second;
  {
    TempDir a, b;
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_TRUE(a.Names().empty());
    fs::create_directories(a.path() / "locked" / "deeper");
    WriteBytes(a.File("locked/deeper/file.txt"), "x");
    WriteBytes(a.File("read-only.txt"), "x");
    fs::permissions(a.path() / "read-only.txt", fs::perms::owner_read);
    fs::permissions(a.path() / "locked" / "deeper", fs::perms::owner_read | fs::perms::owner_exec);
    // Set last, because once the outer folder has no permissions the inner one can no longer be
    // reached.
    fs::permissions(a.path() / "locked", fs::perms::none);
    // Names lists only the folder's own entries, so nothing inside the locked folder shows up.
    EXPECT_EQ(a.Names(), (std::set<std::string>{"locked", "read-only.txt"}));
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

#ifndef _WIN32  // links need privileges on Windows
// Removal must delete the two links themselves, without emptying or unlocking what they point to.
// The unchanged read-and-exec permissions show that Unlock did not follow the folder link.
TEST(TempDir, RemovalNeverReachesThroughALink) {
  TempDir outside;
  fs::create_directory(outside.path() / "kept");
  WriteBytes(outside.File("kept/file.txt"), "keep");
  fs::permissions(outside.path() / "kept", fs::perms::owner_read | fs::perms::owner_exec);
  {
    TempDir dir;
    fs::create_directory_symlink(outside.path() / "kept", dir.path() / "link");
    fs::create_symlink(outside.path() / "kept" / "file.txt", dir.path() / "file-link");
  }
  EXPECT_EQ(ReadBytes(outside.File("kept/file.txt")), "keep");
  EXPECT_EQ(fs::status(outside.path() / "kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_exec);
}
#endif

TEST(FileBytes, EveryByteValueGoesAndComesBackAsItIs) {
  TempDir dir;
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  // A text-mode stream would alter carriage returns and could stop at 0x1A.
  bytes += "\r\n\n\r\x1A tail";  // no line-end or end-of-file translation
  WriteBytes(dir.File("all.bin"), bytes);
  EXPECT_EQ(fs::file_size(dir.path() / "all.bin"), bytes.size());
  EXPECT_EQ(ReadBytes(dir.File("all.bin")), bytes);
  WriteBytes(dir.File("all.bin"), "short");
  EXPECT_EQ(ReadBytes(dir.File("all.bin")), "short") << "a second write replaces the whole file";
}

// Both reads start from a non-empty string, which shows that the bool overload clears it on
// success and on failure alike.
TEST(FileBytes, AMissingFileIsToldFromAnEmptyOne) {
  TempDir dir;
  WriteBytes(dir.File("empty"), "");
  std::string bytes = "left over";
  EXPECT_TRUE(ReadBytes(dir.File("empty"), &bytes));
  EXPECT_EQ(bytes, "");
  bytes = "left over";
  EXPECT_FALSE(ReadBytes(dir.File("missing"), &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadBytes(dir.File("missing")), "");
}

// A missing parent folder and a path that names a folder both make the open fail, so WriteBytes
// throws in both cases.
TEST(FileBytes, AWriteThatFailsStopsTheTest) {
  TempDir dir;
  EXPECT_THROW(WriteBytes(dir.File("no/such/folder/file"), "x"), std::runtime_error);
  fs::create_directory(dir.path() / "folder");
  EXPECT_THROW(WriteBytes(dir.File("folder"), "x"), std::runtime_error);
}

TEST(TempDir, LithuanianNamesAreKeptLetterForLetter) {
  // UTF-8 in, UTF-8 out; on Windows a code-page conversion would spoil them.
  TempDir dir{kLithuanianStem};
  // The whole stem must appear unchanged inside the folder's UTF-8 path.
  EXPECT_NE(dir.str().find(std::string(kLithuanianStem)), std::string::npos) << dir.str();
  const std::string name = "ąčęėįšųūž ĄČĘĖĮŠŲŪŽ.txt";
  WriteBytes(dir.File(name), "turinys");
  EXPECT_EQ(dir.Names(), std::set<std::string>{name});
  EXPECT_EQ(ReadBytes(dir.File(name)), "turinys");
#ifdef _WIN32
  EXPECT_EQ(ReadBytes(dir.Wide(L"ąčęėįšųūž ĄČĘĖĮŠŲŪŽ.txt")), "turinys");
  // A wide name and its UTF-8 form must give the same path string.
  EXPECT_EQ(dir.File(L"ąčęėįšųūž ĄČĘĖĮŠŲŪŽ.txt"), dir.File(name));
#endif
}

}  // namespace
}  // namespace vesmira::test
