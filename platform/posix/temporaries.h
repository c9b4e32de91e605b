#pragma once
// Named temporary files on POSIX, shared by the writer and the backups: where
// a file system has no unnamed files a new file has a name while it is
// written. Each is registered so that a signal that ends the program (or
// exit()) removes it, is locked while it is in use, and one left by a kill
// that no handler sees (SIGKILL, a power cut) is removed by the next run that
// writes in its folder.
#include <sys/stat.h>

#include <cstddef>

namespace vesmira::platform {

constexpr std::size_t kTempNameSize = 16;  // ".vesmira-XXXXXX" and its end

// A fresh name of the form ".vesmira-XXXXXX".
void MakeTempName(char (&name)[kTempNameSize]);
// Registers `name` (any file name) in the open folder `folder` for removal by
// the signal handlers; the slot index, or -1 when all slots are taken.
int RegisterTemporary(int folder, const char* name);
// True when the handler had not removed it already.
bool UnregisterTemporary(int index);
// Held while a registered name is being created: a signal that ends the
// program waits for the creations under way before it removes the names, and
// a thread that would start one afterwards stops there (files side by side:
// another thread must not make a name after the handler has looked).
class CreatingTemporary {
 public:
  CreatingTemporary();
  ~CreatingTemporary();
  CreatingTemporary(const CreatingTemporary&) = delete;
  CreatingTemporary& operator=(const CreatingTemporary&) = delete;
};
// Marks an open temporary as in use by this run (a lock the kernel drops
// when the process ends, however it ends).
void HoldTemporary(int fd);
// Removes what earlier runs of this user left in `folder`: names of the
// temporaries' form, regular files of ours with one link that no live run
// holds. Each folder once per process.
void RemoveStaleTemporaries(int folder);
void RemoveStaleTemporaries(int folder, const struct stat& folder_status);  // its fstat() known

// A backup made as a hard link moves the file's status change time; noted
// here, so that a conversion in place still knows the file as unchanged.
void NoteOwnStatusChange(unsigned long long device, unsigned long long inode, long long before_ns,
                         long long after_ns);
// Whether the change time went from `from_ns` to `to_ns` by our own changes only.
bool OnlyOwnStatusChanges(unsigned long long device, unsigned long long inode, long long from_ns, long long to_ns);

}  // namespace vesmira::platform
