#pragma once
// Files by UTF-8 path on both systems (wide calls on Windows). Every result is
// checked; failures carry the system's reason.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vesmira::platform {

// True when the path names an existing file or folder.
bool PathExists(const std::string& path);

// The C library's own stream on a file, for reading ("rb"), by a UTF-8 name on
// both systems; it never waits for the writer of a named pipe. Null when the
// file cannot be opened.
std::FILE* OpenCStream(const std::string& path);
// The C library's seek and tell, 64-bit on both systems.
int SeekCStream(std::FILE* stream, std::int64_t offset, int origin);
std::int64_t TellCStream(std::FILE* stream);

// Which file an open file is and how it stood, to tell later whether it was
// replaced or changed.
struct FileStamp {
  bool valid = false;  // false for pipes, devices and standard input
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // Windows: the file index
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // status change (POSIX ctime); 0 where the system has none
};

// A file opened for reading as raw bytes.
class InputFile {
 public:
  InputFile();  // defined where Impl is complete
  ~InputFile();
  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fails for a folder, for a pipe or a terminal (their bytes come once: see
  // OpenStream) and for anything that cannot be opened.
  bool Open(const std::string& path, std::string* reason);
  // As Open, for a file found below `root` by a folder walk: from `root` on,
  // no symbolic link is followed, in the folders on the way or at the file
  // (a folder swapped for a link meanwhile is refused).
  bool OpenBelow(const std::string& root, const std::string& path, std::string* reason);
  // As Open, but read as a stream: a named pipe waits for its writer, as a
  // shell's `<` does (Open never waits).
  bool OpenStream(const std::string& path, std::string* reason);
  // Standard input ("-" in the command-line converter).
  bool OpenStdin();
  // Size in bytes, or -1 (with reason) when it cannot be measured.
  std::int64_t Size(std::string* reason);
  // Reads up to n bytes; returns the count (0 at end), or -1 on error. A
  // regular file that ends before the size it had when opened (or last
  // measured) has shrunk while it was read: an error, not its end.
  std::int64_t Read(void* buffer, std::size_t n, std::string* reason);
  // Bytes already read, given back: the next reads return them first, then
  // the rest of the file (standard input is read once, but detected first).
  void GiveBack(std::string head);
  void Close();
  bool IsOpen() const;
  // The regular file as it was when it was opened.
  FileStamp Stamp() const;

 private:
  bool Adopt(int fd, std::string* reason);  // POSIX: takes an opened descriptor
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes a file so that the target is either fully replaced or left as it
// was: an unnamed (or, where it must be, short hidden) new file in the
// target's folder, every write checked, flushed to disk when it replaces an
// existing file, the replaced file's rights, owner and extended attributes
// carried over, then renamed over the target and the folder flushed. The
// folder is opened once and every step works from it. A symbolic link is
// followed by the system only (so its protections for shared folders apply);
// the link stays and its target is replaced; a dangling link is refused. A
// device, a pipe and /dev/stdout, /dev/stderr, /dev/fd/N are written as they
// are (appending included), never renamed.
class SafeWriter {
 public:
  SafeWriter();
  ~SafeWriter();  // aborts when not committed
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  bool Open(const std::string& target, std::string* reason);
  // For targets found by a folder walk: when a later target lies below
  // `root`, its folder is reached from `root` without following a symbolic
  // link, and a link at the target itself is refused. Empty: no such rule.
  void SetWalkRoot(const std::string& root);
  // Replaces the very file `input` was opened on, found again at `path`. At
  // Commit the name must still lead to that file, unchanged in size and time
  // since it was opened, and everything about it must carry over; otherwise
  // the commit fails and the file stays as it was.
  bool OpenReplacing(const InputFile& input, const std::string& path, std::string* reason);
  // Standard output ("-" in the command-line converter).
  bool OpenStdout();
  // An open descriptor written as it is: its own offset and append mode,
  // never closed here (POSIX descriptor; on Windows 1 and 2 are the standard
  // handles).
  bool OpenDescriptor(int fd, std::string* reason);
  // Flush a new file (or a file written directly) to disk at Commit too; a
  // file that replaces another is always flushed.
  void SetSync(bool sync);
  bool Write(const void* data, std::size_t n, std::string* reason);
  bool Commit(std::string* reason);
  // Commits several writers, each with the result its own Commit would have
  // ((*reasons)[i] says why one failed), sharing the flushes that make many
  // small files slow: the new files reach the disk together, then each takes
  // its name with the same checks, then their folders are flushed together.
  // A crash still leaves every target as it was or complete.
  static std::vector<bool> CommitTogether(const std::vector<SafeWriter*>& writers, std::vector<std::string>* reasons);
  // The files that CommitTogether replaced in place are removed on threads
  // of their own (POSIX); this waits until they are gone. Before the end.
  static void FinishRemovals();
  void Abort();  // removes the temporary file; the target stays as it was
  // After a successful Commit: what could not be carried over from the
  // replaced file (owner, group, ACL, extended attributes), or empty.
  const std::string& Notice() const;

 private:
  struct Impl;
  static bool ExchangeBound(Impl& s, std::string* reason);
  // The steps of a commit (POSIX): before the flush, whether it needs one,
  // and taking the name (the folder, still to flush, handed back).
  bool Prepare(std::string* reason, bool* finished);
  bool NeedsFlush() const;
  // With `old`, a file replaced in place is handed to the caller to be let
  // go of: as a descriptor on it, its name already gone (`fd`), or where no
  // descriptor was open, under a temporary name in the folder, still
  // registered for the signal handlers (`name`).
  struct Leftover {
    std::string name;
    int slot = -1;
    int fd = -1;
  };
  bool Place(std::string* reason, int* folder, bool* flushable, Leftover* old = nullptr);
  std::unique_ptr<Impl> impl_;
};

// Serialises the writers of one file between processes (and threads): held
// from Acquire until destroyed. POSIX: a lock on the file's folder (the file
// itself is replaced by every write); Windows: a named mutex for the path.
// Gives up after a few seconds with a reason rather than wait forever.
class WriteLock {
 public:
  WriteLock() = default;
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool Acquire(const std::string& path, std::string* reason);

 private:
  std::intptr_t handle_ = -1;
};

// How many writers one process may keep waiting for CommitTogether: each
// holds a few open descriptors until it is committed.
std::size_t MaxWaitingWriters();

// Whole-content convenience over SafeWriter.
bool WriteFileSafely(const std::string& target, const std::string& content, std::string* reason);

// Reads a whole (small) file; false with reason when it cannot.
bool ReadWholeFile(const std::string& path, std::string* content, std::string* reason,
                   std::size_t max_bytes = 64u << 20);

}  // namespace vesmira::platform
