#pragma once
// Files by UTF-8 path on both systems (wide calls on Windows). Every result is
// checked; failures carry the system's reason.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesmira::platform {

// True when the path names an existing file or folder.
bool PathExists(const std::string& path);

// A file opened for reading as raw bytes.
class InputFile {
 public:
  InputFile();  // defined where Impl is complete
  ~InputFile();
  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fails for a folder and for anything that cannot be opened.
  bool Open(const std::string& path, std::string* reason);
  // Standard input ("-" in the command-line converter).
  bool OpenStdin();
  // Size in bytes, or -1 (with reason) when it cannot be measured.
  std::int64_t Size(std::string* reason);
  // Reads up to n bytes; returns the count (0 at end), or -1 on error.
  std::int64_t Read(void* buffer, std::size_t n, std::string* reason);
  void Close();
  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes a file so that the target is either fully replaced or left as it
// was: a new file beside the target, every write checked, flushed to disk when
// it replaces an existing file, then renamed over the target. A device or a
// pipe is written directly. A symbolic link is resolved (the link stays).
class SafeWriter {
 public:
  SafeWriter();
  ~SafeWriter();  // aborts when not committed
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  bool Open(const std::string& target, std::string* reason);
  // Standard output ("-" in the command-line converter).
  bool OpenStdout();
  bool Write(const void* data, std::size_t n, std::string* reason);
  bool Commit(std::string* reason);
  void Abort();  // removes the temporary file; the target stays as it was

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole-content convenience over SafeWriter.
bool WriteFileSafely(const std::string& target, const std::string& content, std::string* reason);

// Reads a whole (small) file; false with reason when it cannot.
bool ReadWholeFile(const std::string& path, std::string* content, std::string* reason,
                   std::size_t max_bytes = 64u << 20);

}  // namespace vesmira::platform
