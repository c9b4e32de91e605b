#include "platform/file_io.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/conversion/test_support.h"

namespace vesmira::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

TEST(SafeWriter, CreatesANewFileWithExactlyTheWrittenBytes) {
  TempDir dir;
  SafeWriter w;
  std::string reason;
  ASSERT_TRUE(w.Open(dir.File("new"), &reason)) << reason;
  ASSERT_TRUE(w.Write("abc", 3, &reason));
  ASSERT_TRUE(w.Write(std::string("\0\xFF", 2).data(), 2, &reason));
  EXPECT_FALSE(fs::exists(dir.File("new")));  // nothing shows before the commit
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  EXPECT_EQ(ReadBytes(dir.File("new")), std::string("abc\0\xFF", 5));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"new"}));
}

TEST(SafeWriter, ReplacesAnExistingFileOnlyAtCommit) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old content");
  SafeWriter w;
  std::string reason;
  ASSERT_TRUE(w.Open(dir.File("t"), &reason)) << reason;
  ASSERT_TRUE(w.Write("new", 3, &reason));
  EXPECT_EQ(ReadBytes(dir.File("t")), "old content");
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  EXPECT_EQ(ReadBytes(dir.File("t")), "new");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"t"}));
}

TEST(SafeWriter, AbortAndDestructionLeaveTheTargetAsItWas) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  std::string reason;
  {
    SafeWriter w;
    ASSERT_TRUE(w.Open(dir.File("t"), &reason));
    ASSERT_TRUE(w.Write("xxxxxx", 6, &reason));
    w.Abort();
    EXPECT_FALSE(w.Commit(&reason));  // nothing left to commit
  }
  {
    SafeWriter w;
    ASSERT_TRUE(w.Open(dir.File("t"), &reason));
    ASSERT_TRUE(w.Write("yyyyyy", 6, &reason));
  }
  {
    SafeWriter w;
    ASSERT_TRUE(w.Open(dir.File("brand-new"), &reason));
    ASSERT_TRUE(w.Write("z", 1, &reason));
  }
  EXPECT_EQ(ReadBytes(dir.File("t")), "old");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"t"}));
}

TEST(SafeWriter, RefusesFoldersMissingFoldersAndEmptyNames) {
  TempDir dir;
  fs::create_directory(dir.File("folder"));
  for (const std::string& target : {dir.File("folder"), dir.File("missing/x"), std::string()}) {
    SafeWriter w;
    std::string reason;
    EXPECT_FALSE(w.Open(target, &reason)) << target;
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(w.Write("a", 1, &reason));
    EXPECT_FALSE(w.Commit(&reason));
  }
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder"}));
}

#ifndef _WIN32
TEST(SafeWriter, TargetNamesOfTheLongestLengthWork) {
  TempDir dir;
  const std::string name(255, 'z');
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(dir.File(name), "a", &reason)) << reason;
  ASSERT_TRUE(WriteFileSafely(dir.File(name), "b", &reason)) << reason;
  EXPECT_EQ(ReadBytes(dir.File(name)), "b");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{name}));
}
#endif

TEST(WriteFileSafely, WritesAndReadWholeFileReadsBack) {
  TempDir dir;
  std::string reason, content;
  ASSERT_TRUE(WriteFileSafely(dir.File("f"), "[Vesmira]\r\n", &reason)) << reason;
  ASSERT_TRUE(ReadWholeFile(dir.File("f"), &content, &reason)) << reason;
  EXPECT_EQ(content, "[Vesmira]\r\n");
  EXPECT_FALSE(ReadWholeFile(dir.File("f"), &content, &reason, 4));  // larger than allowed
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), &content, &reason));
  EXPECT_FALSE(ReadWholeFile(dir.path().string(), &content, &reason));
  EXPECT_FALSE(WriteFileSafely(dir.path().string(), "x", &reason));
}

TEST(InputFile, OpensFilesOnlyMeasuresAndReads) {
  TempDir dir;
  WriteBytes(dir.File("f"), "0123456789");
  InputFile in;
  std::string reason;
  EXPECT_FALSE(in.Open(dir.path().string(), &reason));  // a folder is no input
  EXPECT_FALSE(in.IsOpen());
  EXPECT_FALSE(in.Open(dir.File("missing"), &reason));
  EXPECT_FALSE(in.Open("", &reason));
  ASSERT_TRUE(in.Open(dir.File("f"), &reason)) << reason;
  EXPECT_EQ(in.Size(&reason), 10);
  char buffer[16];
  EXPECT_EQ(in.Read(buffer, 4, &reason), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(in.Read(buffer, sizeof buffer, &reason), 6);
  EXPECT_EQ(in.Read(buffer, sizeof buffer, &reason), 0);
  InputFile moved = std::move(in);
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(moved.Size(&reason), -1);
}

TEST(PathExists, FilesAndFoldersExist) {
  TempDir dir;
  WriteBytes(dir.File("f"), "");
  EXPECT_TRUE(PathExists(dir.File("f")));
  EXPECT_TRUE(PathExists(dir.path().string()));
  EXPECT_FALSE(PathExists(dir.File("missing")));
  EXPECT_FALSE(PathExists(""));
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SafeWriter, KeepsTheReplacedFilesPermissionBits) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  ASSERT_EQ(::chmod(dir.File("t").c_str(), 0640), 0);
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(dir.File("t"), "new", &reason)) << reason;
  EXPECT_EQ(ModeOf(dir.File("t")), 0640u);
  // A new file gets what the umask allows, not the temporary file's 0600.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileSafely(dir.File("n"), "new", &reason)) << reason;
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir.File("n")), 0644u);
}

TEST(SafeWriter, WritesThroughSymbolicLinksAndKeepsThem) {
  TempDir dir;
  fs::create_directory(dir.File("real"));
  WriteBytes(dir.File("real/target"), "old");
  fs::create_symlink("real/target", dir.File("link"));         // relative
  fs::create_symlink(dir.File("link"), dir.File("chain"));      // link to a link
  fs::create_symlink("real/absent", dir.File("dangling"));
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(dir.File("chain"), "via chain", &reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(dir.File("chain")));
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(ReadBytes(dir.File("real/target")), "via chain");
  // A link that leads nowhere is refused: writing would create a file
  // wherever the link's owner chose.
  EXPECT_FALSE(WriteFileSafely(dir.File("dangling"), "made", &reason));
  EXPECT_NE(reason.find("leads nowhere"), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_symlink(dir.File("dangling")));
  std::set<std::string> real;
  for (const auto& e : fs::directory_iterator(dir.File("real"))) real.insert(e.path().filename().string());
  EXPECT_EQ(real, (std::set<std::string>{"target"}));

  fs::create_symlink("loop2", dir.File("loop1"));
  fs::create_symlink("loop1", dir.File("loop2"));
  EXPECT_FALSE(WriteFileSafely(dir.File("loop1"), "x", &reason));
}

TEST(SafeWriter, WritesDevicesDirectly) {
  std::string reason;
  SafeWriter w;
  ASSERT_TRUE(w.Open("/dev/null", &reason)) << reason;
  ASSERT_TRUE(w.Write("abc", 3, &reason));
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  SafeWriter full;
  ASSERT_TRUE(full.Open("/dev/full", &reason)) << reason;
  EXPECT_FALSE(full.Write("abc", 3, &reason));
  EXPECT_NE(reason.find("No space"), std::string::npos) << reason;
  EXPECT_FALSE(full.Commit(&reason));
}
#endif

}  // namespace
}  // namespace vesmira::platform
