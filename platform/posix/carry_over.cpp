#include "platform/posix/carry_over.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "language/texts.h"

namespace vesmira::platform {
namespace {

std::vector<std::string> ListAttributes(int fd) {
  std::vector<std::string> names;
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = ::flistxattr(fd, buffer.data(), buffer.size());
    if (n >= 0) {
      for (ssize_t i = 0; i < n;) {
        const std::string name(buffer.data() + i);
        if (!name.empty()) names.push_back(name);
        i += static_cast<ssize_t>(name.size()) + 1;
      }
      return names;
    }
    if (errno != ERANGE) return names;
    buffer.resize(buffer.size() * 8);
  }
  return names;
}

bool GetAttribute(int fd, const std::string& name, std::string* value) {
  std::vector<char> buffer(1024);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const ssize_t n = ::fgetxattr(fd, name.c_str(), buffer.data(), buffer.size());
    if (n >= 0) {
      value->assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 8);
  }
  return false;
}

// The owning group's own rights in a POSIX ACL held as the system stores it
// (version 2 header, then 8-byte entries), limited by its mask; -1 if none.
int GroupRightsOfAcl(const std::string& acl) {
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return -1;
  int group = -1, mask = 7;
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const auto tag = static_cast<unsigned>(static_cast<unsigned char>(acl[at]) |
                                           static_cast<unsigned char>(acl[at + 1]) << 8);
    const int perm = static_cast<unsigned char>(acl[at + 2]) & 7;
    if (tag == 0x04) group = perm;
    if (tag == 0x10) mask = perm;
  }
  return group < 0 ? -1 : (group & mask);
}

// What could not be carried, one part after another.
class Missed {
 public:
  void Add(const std::string& what, int err) {
    if (!text_.empty()) text_ += "; ";
    text_ += language::Tr(what) + " (" + language::ErrorText(err) + ")";
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Owner, group and rights; the rights given (without the old group's, when
// the group could not be kept).
mode_t CarryOwnerAndRights(int fd, const struct stat& old, Missed& miss) {
  struct stat now {};
  ::fstat(fd, &now);
  bool group_kept = now.st_gid == old.st_gid;
  const bool owned_alike = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  if (!owned_alike) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) {
      group_kept = true;
    } else {
      const int err = errno;
      if (now.st_uid != old.st_uid) miss.Add(N_("owner"), err);
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
        group_kept = true;
      } else if (now.st_gid != old.st_gid) {
        miss.Add(N_("group"), errno);
      }
    }
  }
  mode_t mode = old.st_mode & 07777;
  // Another group must not get the rights the old group had.
  if (!group_kept) mode &= ~static_cast<mode_t>(070);
  // A change of owner clears the set-ID bits, so the rights go again after it.
  if ((!owned_alike || (now.st_mode & 07777) != mode) && ::fchmod(fd, mode) != 0) miss.Add(N_("permissions"), errno);
  return mode;
}

// The ACL and the extended attributes, read from `old_fd`.
void CarryAttributes(int fd, mode_t mode, int old_fd, Missed& miss) {
  bool acl_carried = true;
  std::string acl;
  const std::vector<std::string> names = ListAttributes(old_fd);
  bool old_has_acl = false;
  for (const std::string& name : names) old_has_acl = old_has_acl || name == "system.posix_acl_access";
  // The new file may have taken the folder's default ACL; the old had none.
  std::string inherited;
  if (!old_has_acl && GetAttribute(fd, "system.posix_acl_access", &inherited)) {
    if (::fremovexattr(fd, "system.posix_acl_access") != 0) miss.Add(N_("ACL"), errno);
    if (::fchmod(fd, mode) != 0) miss.Add(N_("permissions"), errno);
  }
  for (const std::string& name : names) {
    std::string value, current;
    if (!GetAttribute(old_fd, name, &value)) {
      miss.Add(language::TrFormat("extended attribute {0}", {name}), errno);
      if (name == "system.posix_acl_access") acl_carried = false;
      continue;
    }
    if (name == "system.posix_acl_access") acl = value;
    // Already so (a security label the system gave the new file): leave it.
    if (GetAttribute(fd, name, &current) && current == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      miss.Add(name == "system.posix_acl_access" ? std::string("ACL")
                                                 : language::TrFormat("extended attribute {0}", {name}),
               errno);
      if (name == "system.posix_acl_access") acl_carried = false;
    }
  }
  if (!acl_carried) {
    // The group bits of a file with an ACL are its mask, which may be wider
    // than what the owning group itself had.
    const int group = acl.empty() ? 0 : GroupRightsOfAcl(acl);
    mode = (mode & ~static_cast<mode_t>(070)) | static_cast<mode_t>((group < 0 ? 0 : group) << 3);
    ::fchmod(fd, mode);
  }
}

}  // namespace

std::string CarryOver(int fd, const struct stat& old, int old_fd) {
  Missed missed;
  const mode_t mode = CarryOwnerAndRights(fd, old, missed);
  // Without the old file open there are no attributes to read.
  if (old_fd >= 0) CarryAttributes(fd, mode, old_fd, missed);
  return missed.Take();
}

}  // namespace vesmira::platform
