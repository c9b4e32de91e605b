/*
 * Writes blocks that the caller fills into a SafeWriter. The first submitted block is written
 * straight from buffer 0 on the caller's thread; the next Acquire allocates the other buffers and
 * starts a writer thread. While that thread runs, free_ is a stack of buffer indices the caller
 * may fill, and queue_ is a ring of submitted (buffer, size) pairs; mutex_ guards both, and the
 * two condition variables pass buffers back and forth. Calls must alternate Acquire and Submit,
 * because Submit queues the buffer recorded by the last Acquire. Finish lets the writer drain the
 * queue, then joins it.
 */
#include "conversion/files/block_writer.h"

#include <new>
#include <system_error>
#include <utility>

namespace vesmira {

BlockWriter::BlockWriter(platform::SafeWriter& out, std::size_t buffer_size)
    : out_(out), buffer_size_(buffer_size) {
  buffers_[0] = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[buffer_size]);
}

// Joins any running writer so it never outlives the buffers or `out_`.
BlockWriter::~BlockWriter() { Finish(nullptr); }

void BlockWriter::StartThread() {
  for (std::size_t i = 1; i < kBuffers; ++i) buffers_[i] = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[buffer_size_]);
  // Buffer 0 goes back into circulation, since its one direct write has already finished.
  for (std::size_t i = 0; i < kBuffers; ++i) free_[i] = i;
  free_count_ = kBuffers;
  try {
    writer_ = std::thread([this] { WriteQueued(); });
  } catch (const std::system_error&) {
    // no_thread_ stops every later Acquire from trying again.
    no_thread_ = true;  // in turn, with the first buffer alone
  }
}

std::uint8_t* BlockWriter::Acquire() {
  // Only the second Acquire starts the thread, so a one-block file never pays for one.
  if (submitted_ == 1 && !writer_.joinable() && !no_thread_ && !failed_) StartThread();
  if (!writer_.joinable()) return failed_ ? nullptr : buffers_[0].get();
  std::unique_lock lock(mutex_);
  reader_wake_.wait(lock, [&] { return free_count_ > 0 || failed_; });
  if (failed_) return nullptr;
  // Pops the top free index; current_ tells Submit which buffer was filled.
  current_ = free_[--free_count_];
  return buffers_[current_].get();
}

void BlockWriter::Submit(std::size_t n) {
  ++submitted_;
  if (!writer_.joinable()) {
    if (n > 0 && !failed_) {
      if (out_.Write(buffers_[0].get(), n, &reason_)) {
        written_ += n;
      } else {
        failed_ = true;
      }
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Each queued entry holds a distinct buffer, so at most kBuffers are queued and the ring
    // cannot overrun.
    queue_[(queue_head_ + queue_count_) % kBuffers] = {current_, n};
    ++queue_count_;
  }
  writer_wake_.notify_one();
}

bool BlockWriter::Finish(std::string* reason) {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    writer_wake_.notify_one();
    writer_.join();
  }
  if (failed_ && reason != nullptr) *reason = reason_;
  return !failed_;
}

std::uint64_t BlockWriter::Written() {
  std::lock_guard lock(mutex_);
  return written_;
}

void BlockWriter::WriteQueued() {
  for (;;) {
    Queued block;
    {
      std::unique_lock lock(mutex_);
      writer_wake_.wait(lock, [&] { return queue_count_ > 0 || finished_; });
      // An empty queue here means finished_ is set, so every block submitted before Finish gets
      // written first.
      if (queue_count_ == 0) return;
      block = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kBuffers;
      --queue_count_;
    }
    std::string reason;
    // An empty block is not written, but its buffer still goes back to free_.
    const bool written = block.size == 0 || out_.Write(buffers_[block.buffer].get(), block.size, &reason);
    {
      std::lock_guard lock(mutex_);
      if (written) {
        written_ += block.size;
        // A failed block's buffer is kept, and the blocks still queued are dropped; Acquire then
        // returns null.
        free_[free_count_++] = block.buffer;
      } else {
        failed_ = true;
        reason_ = std::move(reason);
      }
    }
    reader_wake_.notify_one();
    if (!written) return;
  }
}

}  // namespace vesmira
