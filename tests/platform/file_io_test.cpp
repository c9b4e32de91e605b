/*
 * Tests the platform file layer against real files in a temporary folder: SafeWriter,
 * WriteFileSafely, ReadWholeFile, InputFile and PathExists. SafeWriter is used as Open or
 * OpenReplacing, then Write, then Commit. The new bytes appear under the target name only at
 * Commit, and Abort or destruction before that leaves the folder as it was. Each failing call
 * returns false and fills the reason string. The POSIX-only tests cover permission bits, symbolic
 * and hard links, devices, descriptor names, paths near the length limit, and the tie between
 * OpenReplacing and the InputFile that was read.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/reference.h"

namespace vesmira::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// The final check on dir.Names() proves no temporary file is left beside the target.
TEST(SafeWriter, CreatesANewFileWithExactlyTheWrittenBytes) {
  TempDir dir;
  SafeWriter w;
  std::string reason;
  ASSERT_TRUE(w.Open(dir.File("new"), &reason)) << reason;
  ASSERT_TRUE(w.Write("abc", 3, &reason));
  // A null and a 0xFF byte are passed with an explicit length, so the writer must copy bytes, not
  // C strings.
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

// Three scopes: an explicit Abort, destruction without a commit over an existing file, and the
// same for a new name. None of them may change "t" or leave a new name.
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

// A folder, a path under a missing folder, and an empty name. Once Open fails, Write and Commit
// must fail too.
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
  // Opening the folder as a target must not create anything inside it.
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder"}));
}

#ifndef _WIN32
// 255 is the usual longest single name, so a temporary name made by adding to it would not fit.
// The second write covers replacing as well as creating.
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
  // The last argument caps the size at 4 bytes, and the file has 11, so the read fails.
  EXPECT_FALSE(ReadWholeFile(dir.File("f"), &content, &reason, 4));  // larger than allowed
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), &content, &reason));
  EXPECT_FALSE(ReadWholeFile(dir.path().string(), &content, &reason));
  EXPECT_FALSE(WriteFileSafely(dir.path().string(), "x", &reason));
}

// Read returns the number of bytes it got and 0 at the end. The moved-to object keeps the open
// file, and Size gives -1 once the file is closed.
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
  // Only 6 of the 10 bytes are left after the first read, so asking for 16 returns 6.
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
// 07777 keeps the permission, set-user, set-group and sticky bits and drops the file-type bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SafeWriter, KeepsTheReplacedFilesPermissionBits) {
  TempDir dir;
  std::string reason;
  // The set-user, set-group and sticky bits are the file's too.
  for (const mode_t mode : {0640, 04755, 02750, 01604, 07711}) {
    WriteBytes(dir.File("t"), "old");
    ASSERT_EQ(::chmod(dir.File("t").c_str(), mode), 0);
    ASSERT_EQ(ModeOf(dir.File("t")), mode);
    ASSERT_TRUE(WriteFileSafely(dir.File("t"), "new", &reason)) << reason;
    EXPECT_EQ(ModeOf(dir.File("t")), mode) << std::oct << mode;
    EXPECT_EQ(ReadBytes(dir.File("t")), "new");
  }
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
  // A relative link resolves from the link's own folder, so "link" leads to real/target.
  fs::create_symlink("real/target", dir.File("link"));         // relative
  fs::create_symlink(dir.File("link"), dir.File("chain"));      // link to a link
  fs::create_symlink("real/absent", dir.File("dangling"));
  std::string reason;
  // Two links deep: both stay links, and only the final file gets the new bytes.
  ASSERT_TRUE(WriteFileSafely(dir.File("chain"), "via chain", &reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(dir.File("chain")));
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(ReadBytes(dir.File("real/target")), "via chain");
  // A link that leads nowhere is refused: writing would create a file
  // wherever the link's owner chose.
  EXPECT_FALSE(WriteFileSafely(dir.File("dangling"), "made", &reason));
  EXPECT_NE(reason.find("leads nowhere"), std::string::npos) << reason;
  // The refused dangling link must stay a link, and nothing may appear in "real".
  EXPECT_TRUE(fs::is_symlink(dir.File("dangling")));
  std::set<std::string> real;
  for (const auto& e : fs::directory_iterator(dir.File("real"))) real.insert(e.path().filename().string());
  EXPECT_EQ(real, (std::set<std::string>{"target"}));

  // Two links that point at each other never reach a file, so the write must fail.
  fs::create_symlink("loop2", dir.File("loop1"));
  fs::create_symlink("loop1", dir.File("loop2"));
  EXPECT_FALSE(WriteFileSafely(dir.File("loop1"), "x", &reason));
}

// /dev/null must still be a character device afterwards, so it was written to, not renamed over.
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
  // The error comes at Write, not Commit, because device writes go straight to the device.
  EXPECT_FALSE(full.Write("abc", 3, &reason));
  EXPECT_NE(reason.find("No space"), std::string::npos) << reason;
  EXPECT_FALSE(full.Commit(&reason));
}

// While the new content is written it has no name: a run killed now leaves
// nothing behind.
TEST(SafeWriter, NothingShowsInTheFolderWhileWriting) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  std::string reason;
  // Both replacing "t" and creating "new" must leave only "t" visible before the commit.
  for (const char* name : {"t", "new"}) {
    SafeWriter w;
    ASSERT_TRUE(w.Open(dir.File(name), &reason)) << reason;
    ASSERT_TRUE(w.Write("content", 7, &reason));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"t"})) << name;
    w.Abort();
  }
}

// In place: only the very file that was read is replaced, and only when it is
// as it was when opened.
TEST(SafeWriter, ReplacingBindsToTheFileThatWasRead) {
  TempDir dir;
  // before_open runs after the input is open and before OpenReplacing. before_commit runs after
  // the input is closed. error is a piece of text the reason must contain.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> before_open;  // after the input was opened
    std::function<void(const std::string&)> before_commit;
    const char* error;  // nullptr: succeeds
  } cases[] = {
      {"untouched", nullptr, nullptr, nullptr},
      {"name swapped before the writer opened",
       [&](const std::string& f) {
         WriteBytes(dir.File("other"), "other");
         // Renaming a new file over f gives the name a different file than the one read.
         fs::rename(dir.File("other"), f);
       },
       nullptr, "no longer leads"},
      {"name swapped before the commit", nullptr,
       [&](const std::string& f) {
         WriteBytes(dir.File("other"), "other");
         fs::rename(dir.File("other"), f);
       },
       "replaced while"},
      {"name swapped for a link before the commit", nullptr,
       [&](const std::string& f) {
         WriteBytes(dir.File("elsewhere"), "other");
         fs::create_symlink(dir.File("elsewhere"), dir.File("link"));
         // The name now leads through a link to "elsewhere", which must not receive the write.
         fs::rename(dir.File("link"), f);
       },
       "replaced while"},
      {"more data appended", nullptr,
       [](const std::string& f) {
         std::ofstream out(f, std::ios::app);
         out << "more";
       },
       "changed while"},
      {"rewritten to the same size", nullptr,
       [](const std::string& f) {
         struct stat st {};
         ::stat(f.c_str(), &st);
         const struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
         // Keeps the size at 3 bytes but moves the modification time one second later, so only the
         // time shows the change.
         std::ofstream(f, std::ios::in | std::ios::out) << "OLD";
         ::utimensat(AT_FDCWD, f.c_str(), later, 0);
       },
       "changed while"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.File("f");
    WriteBytes(file, "old");
    InputFile in;
    std::string reason;
    ASSERT_TRUE(in.Open(file, &reason)) << reason;
    if (c.before_open) c.before_open(file);
    SafeWriter w;
    const bool opened = w.OpenReplacing(in, file, &reason);
    bool committed = false;
    if (opened) {
      ASSERT_TRUE(w.Write("new", 3, &reason));
      // The input is closed before the commit, as a caller would do once reading is done.
      in.Close();
      if (c.before_commit) c.before_commit(file);
      committed = w.Commit(&reason);
    }
    if (c.error == nullptr) {
      ASSERT_TRUE(committed) << reason;
      EXPECT_EQ(ReadBytes(file), "new");
    } else {
      EXPECT_FALSE(committed);
      EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
      EXPECT_NE(ReadBytes(file), "new");
      // Only the link case makes "elsewhere", and its "other" content proves nothing was written
      // through the link.
      if (fs::exists(dir.File("elsewhere"))) {
        EXPECT_EQ(ReadBytes(dir.File("elsewhere")), "other");
      }
    }
    // Removing the files leaves the folder empty, so every case starts the same way.
    fs::remove(file);
    fs::remove(dir.File("elsewhere"));
    EXPECT_TRUE(dir.Names().empty());
  }

  // Through a link the file it leads to is replaced and the link stays.
  WriteBytes(dir.File("real"), "old");
  fs::create_symlink("real", dir.File("via"));
  InputFile in;
  std::string reason;
  ASSERT_TRUE(in.Open(dir.File("via"), &reason));
  SafeWriter w;
  ASSERT_TRUE(w.OpenReplacing(in, dir.File("via"), &reason)) << reason;
  ASSERT_TRUE(w.Write("new", 3, &reason));
  in.Close();
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(dir.File("via")));
  EXPECT_EQ(ReadBytes(dir.File("real")), "new");
  // Standard input is not a file that can be replaced.
  InputFile stdin_input;
  stdin_input.OpenStdin();
  // Standard input has no file behind it, so there is nothing to replace.
  EXPECT_FALSE(w.OpenReplacing(stdin_input, dir.File("real"), &reason));
}

// /dev/stdout, /dev/fd/N and the like are the descriptor as the caller has
// it: appended to after what earlier commands wrote, never renamed over,
// and a pipe works.
TEST(SafeWriter, DescriptorNamesWriteThatDescriptorAsItIs) {
  TempDir dir;
  WriteBytes(dir.File("log"), "earlier\n");
  struct stat before {};
  ASSERT_EQ(::stat(dir.File("log").c_str(), &before), 0);
  // O_APPEND makes every write land at the end, after "earlier\n".
  const int appending = ::open(dir.File("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  const int saved_stdout = ::dup(1);
  ASSERT_GE(saved_stdout, 0);
  std::fflush(stdout);
  // Standard output now writes to the log, so "/dev/stdout" reaches the same open file as the fd
  // names.
  ASSERT_EQ(::dup2(appending, 1), 1);
  const std::string fd = std::to_string(appending);
  std::string reason;
  bool all_written = true;
  // All four names lead to the same descriptor. Each adds one "x", giving "xxxx", and the doubled
  // slashes must be read like single ones.
  for (const std::string& name : {std::string("/dev/stdout"), "/dev/fd/" + fd, "/proc/self/fd/" + fd, std::string("//dev//stdout")}) {
    SafeWriter w;
    all_written = all_written && w.Open(name, &reason) && w.Write("x", 1, &reason) && w.Commit(&reason);
  }
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  EXPECT_TRUE(all_written) << reason;
  EXPECT_EQ(ReadBytes(dir.File("log")), "earlier\nxxxx");
  struct stat after {};
  ASSERT_EQ(::stat(dir.File("log").c_str(), &after), 0);
  // The same inode shows the log was written in place, not replaced by a new file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // F_GETFD succeeds only on an open descriptor.
  EXPECT_GE(::fcntl(appending, F_GETFD), 0);  // still open: not ours to close
  ::close(appending);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"log"}));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  SafeWriter w;
  // The write end of a pipe cannot be renamed over, so the bytes must go through it. The read end
  // gets all 5.
  ASSERT_TRUE(w.Open("/dev/fd/" + std::to_string(ends[1]), &reason)) << reason;
  ASSERT_TRUE(w.Write("piped", 5, &reason)) << reason;
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  ::close(ends[1]);
  char buffer[16];
  EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 5);
  ::close(ends[0]);

  // Closed, and open only for reading: refused.
  EXPECT_FALSE(w.Open("/dev/fd/" + std::to_string(ends[0]), &reason));
  const int reading = ::open(dir.File("log").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(w.Open("/dev/fd/" + std::to_string(reading), &reason));
  ::close(reading);
}

// A file with a second name (a hard link) is replaced under the name given;
// the other name keeps the old content, and the writer says so.
TEST(SafeWriter, HardLinkedTargetIsReplacedAndTheOtherNameIsTold) {
  TempDir dir;
  WriteBytes(dir.File("a"), "old");
  // After this, "a" and "b" are two names for one file.
  fs::create_hard_link(dir.File("a"), dir.File("b"));
  std::string reason;
  SafeWriter w;
  ASSERT_TRUE(w.Open(dir.File("a"), &reason)) << reason;
  ASSERT_TRUE(w.Write("new", 3, &reason));
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  EXPECT_EQ(ReadBytes(dir.File("a")), "new");
  EXPECT_EQ(ReadBytes(dir.File("b")), "old");
  EXPECT_NE(w.Notice().find("hard links"), std::string::npos) << w.Notice();
  // "a" now has one name, so committing without any writes gives no notice.
  SafeWriter plain;
  ASSERT_TRUE(plain.Open(dir.File("a"), &reason)) << reason;
  ASSERT_TRUE(plain.Commit(&reason)) << reason;
  EXPECT_EQ(plain.Notice(), "");
}

// A path just under the system's limit converts in place: the temporary
// name is short and relative to the folder.
TEST(SafeWriter, PathsNearTheLengthLimitAreReplaced) {
  TempDir dir;
  // Two characters under the limit. Folder parts of 250 'd's, 251 with their slash, are added
  // while more than 251 remain. For example, with PATH_MAX 4096 and a 20-character folder, the gap
  // starts at 3843, 15 parts bring it to 78, and then "/" plus 77 'e's fills it exactly.
  const std::size_t total = PATH_MAX - 2;
  std::size_t name_size = 230;
  std::string folder = dir.path().string();
  while (total - folder.size() - 1 - name_size > 251) folder += "/" + std::string(250, 'd');
  std::size_t gap = total - folder.size() - 1 - name_size;
  // A gap of 1 cannot hold a slash and a name, so the file name takes the extra character instead.
  if (gap == 1) name_size += 1, gap = 0;
  if (gap > 0) folder += "/" + std::string(gap - 1, 'e');
  fs::create_directories(folder);
  const std::string name(name_size, 'n');
  const std::string file = folder + "/" + name;
  ASSERT_LE(name.size(), 255u);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(PATH_MAX - 2));
  WriteBytes(file, "old");
  InputFile in;
  std::string reason;
  ASSERT_TRUE(in.Open(file, &reason)) << reason;
  SafeWriter w;
  // Replacing in place must still work when the target's full path is already close to the limit.
  ASSERT_TRUE(w.OpenReplacing(in, file, &reason)) << reason;
  ASSERT_TRUE(w.Write("new", 3, &reason));
  in.Close();
  ASSERT_TRUE(w.Commit(&reason)) << reason;
  EXPECT_EQ(ReadBytes(file), "new");
}
#endif

}  // namespace
}  // namespace vesmira::platform
