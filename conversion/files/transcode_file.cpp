#include "conversion/files/transcode_file.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "conversion/transcode/transcode_pass.h"

namespace vesmira {
namespace {

// Throws std::bad_alloc, as any allocation: running out of memory is the
// program's to report, not a failure of the output.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t n) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]); }

// Writes each converted block on a second thread while the next one is read
// and converted; two output buffers take turns. The first block is written
// in turn: a small file needs no thread. Until Finish has returned, only the
// writer thread touches `out`.
class BlockWriter {
 public:
  explicit BlockWriter(platform::SafeWriter& out) : out_(out) {}
  ~BlockWriter() { Finish(nullptr); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Hands on n bytes at p, which stay untouched until the next Post returns.
  // False once a write has failed (read no further).
  bool Post(const std::uint8_t* p, std::size_t n) {
    if (posts_++ > 0 && !thread_.joinable() && !no_thread_) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        no_thread_ = true;
      }
    }
    if (!thread_.joinable()) {
      if (!failed_ && n > 0) {
        if (out_.Write(p, n, &reason_)) {
          written_ += n;
        } else {
          failed_ = true;
        }
      }
      return !failed_;
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !pending_ || failed_; });
    if (failed_) return false;
    pending_ = true;
    data_ = p;
    size_ = n;
    work_.notify_one();
    return true;
  }

  // Waits for the last write; false (with the system's reason) when one failed.
  bool Finish(std::string* reason) {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      work_.notify_one();
      thread_.join();
    }
    if (failed_ && reason) *reason = reason_;
    return !failed_;
  }

  // Bytes written so far; after Finish, all of them.
  std::uint64_t Written() const { return written_; }

 private:
  void Run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return pending_ || closing_; });
      if (!pending_) return;
      const std::uint8_t* p = data_;
      const std::size_t n = size_;
      lock.unlock();
      std::string reason;
      const bool ok = n == 0 || out_.Write(p, n, &reason);
      lock.lock();
      pending_ = false;
      if (ok) written_ += n;
      if (!ok) {
        failed_ = true;
        reason_ = std::move(reason);
      }
      done_.notify_one();
      if (!ok) return;
    }
  }

  platform::SafeWriter& out_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t posts_ = 0, written_ = 0;
  bool pending_ = false, closing_ = false, failed_ = false, no_thread_ = false;
  std::string reason_;
};

}  // namespace

TranscodeResult TranscodeStream(platform::InputFile& in, platform::SafeWriter& out,
                                const TranscodeOptions& options) {
  TranscodePass t(options);
  TranscodeResult failed;
  // A small file needs no full block (many small files, each its buffers).
  const platform::FileStamp stamp = in.Stamp();
  const std::int64_t size = stamp.valid ? stamp.size : -1;
  const std::size_t block = size >= 0 && static_cast<std::uint64_t>(size) < kTranscodeBlockSize
                                ? static_cast<std::size_t>(size) + 4096
                                : kTranscodeBlockSize;
  const std::size_t out_size = TranscodePass::MaxOutput(options, block);
  auto input = Allocate(block);
  std::unique_ptr<std::uint8_t[]> output[2] = {Allocate(out_size), Allocate(out_size)};
  BlockWriter writer(out);
  auto fail = [&](TranscodeStatus status, TranscodeResult r) {
    writer.Finish(nullptr);  // no write may run while the output is abandoned
    const std::uint64_t written = writer.Written();
    out.Abort();
    in.Close();
    r.status = status;
    r.bytes_out = 0;
    r.bytes_written = written;
    return r;
  };
  std::uint64_t total = 0;
  int cur = 0;
  for (bool end = false; !end;) {
    // Fill the block (a pipe gives less at a time), so blocks stay large.
    std::size_t filled = 0;
    while (filled < block) {
      const std::int64_t got = in.Read(input.get() + filled, block - filled, &failed.reason);
      if (got < 0) return fail(TranscodeStatus::kInputError, std::move(failed));
      if (got == 0) {
        end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    if (options.inspect) options.inspect({input.get(), filled});
    std::size_t w = t.Feed(input.get(), filled, output[cur].get());
    if (t.stopped()) return fail(TranscodeStatus::kUnmappable, t.TakeResult());
    if (end) {
      w += t.Finish(output[cur].get() + w);
      if (t.stopped()) return fail(TranscodeStatus::kUnmappable, t.TakeResult());
    }
    if (!writer.Post(output[cur].get(), w)) break;
    cur ^= 1;
    total += filled;
    if (options.progress && filled > 0) options.progress(total);
  }
  if (!writer.Finish(&failed.reason)) return fail(TranscodeStatus::kOutputError, std::move(failed));
  in.Close();
  return t.TakeResult();
}

}  // namespace vesmira
