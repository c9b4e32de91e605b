// Attacks by a second, real user (created for the test and removed after it):
// links planted in a shared sticky folder, a file of someone else's replaced
// in place, rights that a replaced file must not lose or gain. Run as root;
// skipped otherwise.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "platform/file_io.h"
#include "tests/support/reference.h"

extern char** environ;

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user made for the test and removed after it.
class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a second user";
    name_ = "vesmira-t" + std::to_string(::getpid());
    if (Spawn({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_}) != 0) {
      GTEST_SKIP() << "useradd cannot create a user here";
    }
    created_ = true;
    const struct passwd* pw = ::getpwnam(name_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    // The temporary folders are private to root; the user must reach `dir`.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  void TearDown() override {
    if (created_) Spawn({"/usr/sbin/userdel", name_});
  }

  // Runs `work` as the second user; its exit code (-1: it did not exit).
  int AsUser(const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(100);
      ::_exit(work());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir;
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Sets one of the kernel's protections (fs.protected_*) to 1 for the test and
// puts back what it was.
class Protection {
 public:
  explicit Protection(const std::string& name) : path_("/proc/sys/fs/protected_" + name) {
    std::ifstream in(path_);
    in >> old_;
    std::ofstream out(path_);
    out << "1\n";
    out.flush();
    ok_ = static_cast<bool>(out);
    std::ifstream check(path_);
    int now = 0;
    check >> now;
    ok_ = ok_ && now == 1;
  }
  ~Protection() {
    if (old_.empty()) return;
    std::ofstream out(path_);
    out << old_ << "\n";
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  std::string old_;
  bool ok_ = false;
};

struct ProtectedSymlinks : Protection {
  ProtectedSymlinks() : Protection("symlinks") {}
};

// The attack: another user plants `report_out.txt` in the shared temporary
// folder as a link to a file of the victim's (here root's), or to a name
// where a file would be created. The victim's conversion must not write
// through it, as a shell's redirection would not.
TEST_F(SecondUser, LinksPlantedInASharedStickyFolderAreNotFollowed) {
  ProtectedSymlinks protect;
  if (!protect.ok()) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  const std::string shared = dir.File("shared"), secret = dir.File("secret");
  fs::create_directory(shared);
  fs::create_directory(secret);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(secret.c_str(), 0711), 0);
  WriteBytes(secret + "/passwd", "root's data\n");
  WriteBytes(shared + "/report.txt", "Lab\xE0s\n");

  ASSERT_EQ(AsUser([&] {
              const bool planted = ::symlink((secret + "/passwd").c_str(), (shared + "/report_out.txt").c_str()) == 0 &&
                                   ::symlink((secret + "/created").c_str(), (shared + "/new_out.txt").c_str()) == 0 &&
                                   ::symlink("/dev/null", (shared + "/device_out.txt").c_str()) == 0;
              return planted ? 0 : 1;
            }),
            0);

  for (const char* name : {"report_out.txt", "new_out.txt", "device_out.txt"}) {
    SCOPED_TRACE(name);
    std::string reason;
    EXPECT_FALSE(platform::WriteFileSafely(shared + "/" + name, "converted\n", &reason));
    EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_symlink(shared + "/" + name));
  }
  EXPECT_EQ(ReadBytes(secret + "/passwd"), "root's data\n");
  EXPECT_FALSE(fs::exists(secret + "/created"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"shared", "secret"}));

  // The converter with its default output name meets the same refusal.
  const int status = Spawn({VESMIRA_CONVERT, "-f", "windows-1257", "-n", "0", shared + "/report.txt"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadBytes(secret + "/passwd"), "root's data\n");

  // The victim's own link in the same folder is followed as usual.
  ASSERT_EQ(::symlink((secret + "/passwd").c_str(), (shared + "/own_out.txt").c_str()), 0);
  std::string reason;
  EXPECT_TRUE(platform::WriteFileSafely(shared + "/own_out.txt", "by its owner\n", &reason)) << reason;
  EXPECT_EQ(ReadBytes(secret + "/passwd"), "by its owner\n");
  EXPECT_TRUE(fs::is_symlink(shared + "/own_out.txt"));
}

// The attack: another user leaves a file and a named pipe (with a reader
// waiting) in a shared sticky folder under the names root's conversion will
// write. With fs.protected_regular and fs.protected_fifos the kernel refuses a
// shell's `>` there; it must refuse the converter the same way, so that root
// neither writes into the pipe nor takes over the file.
TEST_F(SecondUser, AnotherUsersFileOrPipeInASharedStickyFolderIsRefusedAsARedirectionIs) {
  Protection regular("regular"), fifos("fifos");
  if (!regular.ok() || !fifos.ok()) GTEST_SKIP() << "fs.protected_regular and fs.protected_fifos cannot be set here";
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteBytes(dir.File("secret.txt"), "root's secret\n");
  const std::string file = shared + "/report.txt", pipe = shared + "/pipe.txt";
  ASSERT_EQ(AsUser([&] {
              const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
              return fd >= 0 && ::write(fd, "planted\n", 8) == 8 && ::close(fd) == 0 && ::mkfifo(pipe.c_str(), 0666) == 0
                         ? 0 : 1;
            }),
            0);
  // The user reads the pipe meanwhile and keeps what arrives.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t reader = ::fork();
  if (reader == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(100);
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ::close(ready[0]);
    ::close(ready[1]);  // open: the writer may come
    char buffer[256];
    ssize_t total = 0;
    for (int i = 0; i < 100; ++i) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) total += n;
      ::usleep(10000);
    }
    ::_exit(total > 0 ? 1 : 0);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 0);
  ::close(ready[0]);

  // What a shell does, side by side.
  EXPECT_NE(Spawn({"/bin/sh", "-c", "cat " + dir.File("secret.txt") + " > " + file}), 0);
  for (const std::string& target : {file, pipe}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Spawn({VESMIRA_CONVERT, "-f", "windows-1257", "-o", target, dir.File("secret.txt")}), 1);
    std::string reason;
    EXPECT_FALSE(platform::WriteFileSafely(target, "root's secret\n", &reason));
    EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pipe's reader got data";
  EXPECT_EQ(ReadBytes(file), "planted\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid_);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(shared)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"report.txt", "pipe.txt"}));
}

// Child exit codes: bit 0 in-place commit succeeded, bit 1 file unchanged
// after it, bit 2 plain replacement succeeded, bit 3 it said what it could
// not keep.
TEST_F(SecondUser, InPlaceReplacementOfSomeoneElsesFileRefusesRatherThanTakeIt) {
  const std::string folder = dir.File("open");
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string file = folder + "/shared.txt";
  WriteBytes(file, "root's text\n");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

  const int code = AsUser([&] {
    int result = 0;
    platform::InputFile in;
    platform::SafeWriter out;
    std::string reason;
    if (!in.Open(file, &reason) || !out.OpenReplacing(in, file, &reason)) return 64;
    if (!out.Write("taken\n", 6, &reason)) return 65;
    in.Close();
    if (out.Commit(&reason)) result |= 1;
    if (reason.find("owner") == std::string::npos) return 66;
    if (ReadBytes(file) == "root's text\n") result |= 2;
    platform::SafeWriter plain;
    if (plain.Open(file, &reason) && plain.Write("plain\n", 6, &reason) && plain.Commit(&reason)) result |= 4;
    if (plain.Notice().find("owner") != std::string::npos) result |= 8;
    return result;
  });
  EXPECT_EQ(code, 2 | 4 | 8);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(ReadBytes(file), "plain\n");
  EXPECT_EQ(st.st_uid, uid_);  // the plain replacement made it the user's, and said so
  // root's group lost its rights rather than the user's group gaining them.
  EXPECT_EQ(st.st_mode & 07777, 0606u) << std::oct << st.st_mode;
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "shared.txt");
}

std::string Attribute(const std::string& path, const char* name) {
  char buffer[4096];
  const ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  return n < 0 ? std::string("<none>") : std::string(buffer, static_cast<std::size_t>(n));
}

// A POSIX ACL as the system stores it: version 2, then tag, rights, id.
std::string Acl(std::initializer_list<std::tuple<unsigned, unsigned, unsigned>> entries) {
  std::string acl("\x02\0\0\0", 4);
  for (const auto& [tag, perm, id] : entries) {
    const unsigned char e[8] = {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8),
                                static_cast<unsigned char>(perm), 0,
                                static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
                                static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
    acl.append(reinterpret_cast<const char*>(e), 8);
  }
  return acl;
}

constexpr unsigned kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20, kUndefinedId = 0xFFFFFFFF;

// The replaced file's owner, group, ACL and extended attributes stay; a new
// file in a folder with a default ACL is not given one the old file lacked.
TEST_F(SecondUser, ReplacingKeepsOwnerGroupAclAndAttributes) {
  const std::string file = dir.File("kept.txt");
  WriteBytes(file, "old\n");
  ASSERT_EQ(::chown(file.c_str(), uid_, gid_), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // The owning group may only read; a named user may read and write.
  const std::string acl = Acl({{kUserObj, 6, kUndefinedId}, {kUser, 6, 0}, {kGroupObj, 4, kUndefinedId},
                               {kMask, 6, kUndefinedId}, {kOther, 0, kUndefinedId}});
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(file.c_str(), "user.origin", "scanner", 7, 0) != 0) {
    GTEST_SKIP() << "no ACL or user attributes here: " << std::strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  std::string reason;
  platform::SafeWriter out;
  ASSERT_TRUE(out.Open(file, &reason)) << reason;
  ASSERT_TRUE(out.Write("new\n", 4, &reason));
  ASSERT_TRUE(out.Commit(&reason)) << reason;
  EXPECT_EQ(out.Notice(), "");

  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // really replaced
  EXPECT_EQ(ReadBytes(file), "new\n");
  EXPECT_EQ(after.st_uid, uid_);
  EXPECT_EQ(after.st_gid, gid_);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
  EXPECT_EQ(Attribute(file, "user.origin"), "scanner");

  // A folder whose default ACL would give a new file more than the old had.
  const std::string folder = dir.File("inherits");
  fs::create_directory(folder);
  const std::string inherit = Acl({{kUserObj, 7, kUndefinedId}, {kUser, 7, uid_}, {kGroupObj, 5, kUndefinedId},
                                   {kMask, 7, kUndefinedId}, {kOther, 5, kUndefinedId}});
  ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", inherit.data(), inherit.size(), 0), 0);
  const std::string plain = folder + "/plain.txt";
  {
    std::ofstream create(plain);
  }
  ASSERT_EQ(::removexattr(plain.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  ASSERT_TRUE(platform::WriteFileSafely(plain, "x", &reason)) << reason;
  EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "<none>");
  ASSERT_EQ(::stat(plain.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(AsUser([&] { return ::access(plain.c_str(), W_OK) == 0 ? 1 : 0; }), 0);
}

}  // namespace
}  // namespace vesmira
