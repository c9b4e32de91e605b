#pragma once
// Many files, each with a target of its own: their jobs wait here with their
// writers and are committed together (platform::SafeWriter::CommitTogether)
// once enough wait by count or by size, or at the end, on a thread of the
// batch's own, so that the next files are converted while the last batch
// waits for the disk (one batch fills while one commits). Meanwhile the
// report's lines are held, so that each file's lines still come out together
// and in order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/file_job.h"
#include "cli/report.h"

namespace vesmira::cli {

class CommitBatch {
 public:
  CommitBatch(Reporter& r, std::size_t max_files, std::uint64_t max_bytes);
  ~CommitBatch();  // commits what waits
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // A job whose conversion is written and whose commit waits; its report
  // follows its commit.
  void Add(std::unique_ptr<FileJob> job);
  // Commits what waits and returns when it is done; what ended a commit
  // (out of memory) is thrown here.
  void Flush();
  // Whether a file failed at its commit or after it.
  bool Failed() const { return failed_; }

 private:
  struct Item {
    std::string line;  // a held report line, or
    std::unique_ptr<FileJob> job;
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

}  // namespace vesmira::cli
