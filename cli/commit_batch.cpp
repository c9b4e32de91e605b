#include "cli/commit_batch.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vesmira::cli {

CommitBatch::CommitBatch(Reporter& r, std::size_t max_files, std::uint64_t max_bytes)
    : r_(r), max_files_(std::max<std::size_t>(max_files, 1)), max_bytes_(max_bytes) {
  // Room for one writer only (few descriptors): each is committed as it comes.
  try {
    if (max_files_ > 1) committer_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: each batch is committed where it fills.
  }
  r_.SetHold([this](const std::string& line) { return Hold(line); });
}

CommitBatch::~CommitBatch() {
  try {
    Flush();
  } catch (...) {
    // Ending anyway (out of memory): what was not committed stays as it was.
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (committer_.joinable()) committer_.join();
  r_.SetHold(nullptr);
}

bool CommitBatch::Hold(const std::string& line) {
  if (committer_id_.load() == std::this_thread::get_id()) return false;  // said in its place
  std::lock_guard lock(mutex_);
  if (items_.empty() && full_.empty() && !committing_) return false;
  items_.push_back(Item{line, nullptr});
  return true;
}

void CommitBatch::HandOn(std::unique_lock<std::mutex>& lock) {
  if (items_.empty()) return;
  // One batch fills while one commits: the descriptors they hold stay bounded.
  // Without a committer, the thread that fills a batch commits it, one at a time.
  changed_.wait(lock, [&] { return (full_.empty() && (committer_.joinable() || !committing_)) || error_; });
  full_.push_back(std::move(items_));
  items_.clear();
  files_ = 0;
  bytes_ = 0;
  if (committer_.joinable()) {
    changed_.notify_all();
    return;
  }
  std::vector<Item> batch = std::move(full_.front());
  full_.clear();
  committing_ = true;
  committer_id_ = std::this_thread::get_id();
  lock.unlock();
  auto done = [&] {
    lock.lock();
    committer_id_ = std::thread::id();
    committing_ = false;
    changed_.notify_all();
  };
  try {
    Commit(batch);
  } catch (...) {
    done();
    throw;
  }
  done();
}

void CommitBatch::Add(std::unique_ptr<FileJob> job) {
  std::unique_lock lock(mutex_);
  if (error_) std::rethrow_exception(error_);
  const std::uint64_t bytes = job->OutputBytes();
  items_.push_back(Item{std::string(), std::move(job)});
  ++files_;
  bytes_ += bytes;
  if (files_ >= max_files_ || bytes_ >= max_bytes_) HandOn(lock);
}

void CommitBatch::Flush() {
  std::unique_lock lock(mutex_);
  HandOn(lock);
  changed_.wait(lock, [&] { return (full_.empty() && !committing_) || error_; });
  platform::SafeWriter::FinishRemovals();  // nothing of theirs left behind
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void CommitBatch::Run() {
  committer_id_ = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    if (full_.empty()) return;
    std::vector<Item> batch = std::move(full_.front());
    full_.erase(full_.begin());
    committing_ = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      Commit(batch);
    } catch (...) {
      error = std::current_exception();
    }
    batch.clear();  // writers not committed (an error) abandoned here
    lock.lock();
    committing_ = false;
    if (error && !error_) error_ = error;
    changed_.notify_all();
  }
}

void CommitBatch::Commit(std::vector<Item>& items) {
  std::vector<platform::SafeWriter*> writers;
  for (auto& item : items) {
    if (item.job) writers.push_back(&item.job->Writer());
  }
  std::vector<std::string> reasons;
  const std::vector<bool> committed = platform::SafeWriter::CommitTogether(writers, &reasons);
  std::size_t k = 0;
  for (auto& item : items) {
    if (!item.job) {
      Reporter::Put(item.line);
    } else {
      if (!item.job->Committed(committed[k], reasons[k])) {
        failed_ = true;
        ++RunTally().failed;
      }
      ++k;
    }
  }
}

}  // namespace vesmira::cli
