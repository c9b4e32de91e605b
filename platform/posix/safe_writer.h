#pragma once
// A SafeWriter's state on POSIX and the named steps that open and commit it,
// shared by the files that hold them (safe_writer_open.cpp,
// safe_writer_commit.cpp, commit_together.cpp).
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/posix/temporaries.h"

namespace vesmira::platform {

struct SafeWriter::Impl {
  enum class Kind { kNone, kDirect, kDescriptor, kTemp };
  Kind kind = Kind::kNone;
  int fd = -1;
  int folder = -1;         // the target's folder; every step works from it
  bool folder_flushable = false;
  std::string name;        // the target's name in `folder`
  bool unnamed = false;    // O_TMPFILE: no name until it is complete
  char temp[kTempNameSize] = {};  // a named temporary, when there is one
  int slot = -1;           // its signal-cleanup slot
  int hold = -1;           // keeps it locked as in use once its descriptor is closed
  bool replaces = false;
  struct stat old {};      // the replaced file
  int old_fd = -1;         // opened on it, to read its extended attributes
  bool bound = false;      // OpenReplacing: the file must be the input, unchanged
  FileStamp stamp;
  bool sync = false;
  bool failed = false;
  bool keep_old = false;   // in place: the replaced file stays under `temp` for the caller to remove
  bool old_left = false;   // and it did
  std::string notice;
  std::string walk_root;   // kept across Abort, as `sync` is
  std::uint64_t device = ~std::uint64_t{0};  // the target's file system

  // The steps of Open, in their order; each false with the reason set (the
  // caller then aborts). The target's folder, opened once (`folder`): from
  // the walk's root when the target lies below it (*walked).
  bool OpenFolderOf(const std::string& target, bool* walked, std::string* reason);
  // What the name stands for (*exists; never a folder), a symbolic link
  // followed to a regular file in its own folder.
  bool FindTarget(bool walked, struct stat* st, bool* exists, std::string* reason);
  bool FollowLink(struct stat* st, std::string* reason);
  // A device or a pipe, written as it is.
  bool OpenAsItIs(const struct stat& st, std::string* reason);
  // The regular file the new one will replace, held open.
  bool HoldReplaced(const struct stat& st, std::string* reason);
  // The new file beside the target: unnamed where the system allows it.
  bool CreateNewFile(std::string* reason);
  int CreateNamedTemporary();

  // The step of Prepare for a file that replaces another.
  bool CarryOverFromReplaced(std::string* reason);

  // In place, after an exchange that took out something else.
  bool TradeBack(const struct stat& out, std::string* reason);

  // The steps of Place: an unnamed file gets a name, then the name moves
  // over the target's (the replaced file left for the caller with `old`).
  bool NameUnnamedFile(std::string* reason);
  bool TakeTargetName(Leftover* old, std::string* reason);
};

// The new name must survive a crash too; a file system that cannot flush a
// folder says EINVAL.
bool FlushFolderOpen(int folder, std::string* reason);
// The same, where it can be flushed; closes the folder.
bool FlushFolder(int folder, bool flushable, std::string* reason);

}  // namespace vesmira::platform
