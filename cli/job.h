#pragma once
// One input's conversion, shared by the full and the letter-only engines:
// where its output goes and the steps around the write (backup, commit,
// date, flush).
#include <atomic>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "conversion/letters/convert_command.h"
#include "platform/file_io.h"

namespace vesmira::cli {

struct Target {
  std::string path;        // empty for standard output
  bool to_stdout = false;
  bool replaces_input = false;
  std::string walk_root;   // the folder -r walked to find the input, if it did
};

// Where the conversion of `input` goes; false (reported) when no name can be made.
bool ChooseTarget(const Options& o, const std::string& input, Target* target, Reporter& r);

// Opens the writer for the target (the null device under --dry-run); in place,
// bound to the very file `in` was opened on.
bool OpenTarget(const Options& o, const Target& target, const platform::InputFile& in, platform::SafeWriter& out,
                std::string* reason);

// Runs before the output replaces an existing file: the backup under -b.
// `made` tells whether one was made (and must go again if the write fails).
bool BackUpTarget(const Options& o, const std::string& input, const Target& target, bool* made, Reporter& r);

// After a successful commit: what the writer could not carry over, the
// input's date under -k.
bool AfterCommit(const Options& o, const std::string& input, const Target& target, const platform::SafeWriter& out,
                 std::optional<std::int64_t> input_time, Reporter& r);

// The input's modification time when -k asks for it.
std::optional<std::int64_t> InputTime(const Options& o, const std::string& input);

// What became of the files of a run, for the last line of -r -v.
struct Tally {
  std::atomic<std::size_t> converted{0}, unchanged{0}, not_text{0}, ours{0}, failed{0};
};
Tally& RunTally();
// The line itself, "Files: 3 converted, ...".
std::string TallyLine(const Tally& t);

// Whether a folder walk (-r) found the file, rather than an argument naming it.
bool FoundByWalk(const std::string& file);

// A file that a folder walk (-r) found below `root`: it is opened, and its
// output's folder reached, from `root` without following a symbolic link.
void NoteWalkRoot(const std::string& file, const std::string& root);

// Opens the input ("-": standard input); measures a file (-1 for standard
// input, a pipe or a device, which are read as streams).
bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r);

// The -v / --dry-run line after a successful write.
void ReportWritten(const Options& o, const std::string& input, const Target& target, std::uint64_t bytes,
                   Reporter& r);

// Many files, each with a target of its own: their writers wait here and are
// committed together (platform::SafeWriter::CommitTogether) once enough wait
// by count or by size, or at the end, on a thread of the batch's own, so that
// the next files are converted while the last batch waits for the disk (one
// batch fills while one commits). Meanwhile the report's lines are held, so
// that each file's lines still come out together and in order.
class CommitBatch {
 public:
  // What follows a file's commit: its report; false when the file failed.
  using Then = std::function<bool(bool committed, const std::string& reason, const platform::SafeWriter& out)>;

  CommitBatch(Reporter& r, std::size_t max_files, std::uint64_t max_bytes);
  ~CommitBatch();  // commits what waits
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  void Add(std::unique_ptr<platform::SafeWriter> out, std::uint64_t bytes, Then then);
  // Commits what waits and returns when it is done; what ended a commit
  // (out of memory) is thrown here.
  void Flush();
  // Whether a file failed at its commit or after it.
  bool Failed() const { return failed_; }

 private:
  struct Item {
    std::string line;  // a held report line, or
    std::unique_ptr<platform::SafeWriter> out;
    Then then;
  };
  bool Hold(const std::string& line);
  // Hands the filling batch on to be committed (the lock held).
  void HandOn(std::unique_lock<std::mutex>& lock);
  void Commit(std::vector<Item>& items);
  void Run();

  Reporter& r_;
  const std::size_t max_files_;
  const std::uint64_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;           // filling
  std::vector<std::vector<Item>> full_;  // waiting for the committer
  bool committing_ = false, closing_ = false;
  std::size_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
  std::atomic<std::thread::id> committer_id_{};
  std::thread committer_;  // none: each batch is committed by the thread that fills it
};

// Commits `out` at once, or in `batch` when there is one; `then` runs after
// the commit either way. The result is `then`'s, or true while it waits.
bool CommitOrWait(CommitBatch* batch, std::unique_ptr<platform::SafeWriter> out, std::uint64_t bytes,
                  const CommitBatch::Then& then);

}  // namespace vesmira::cli
