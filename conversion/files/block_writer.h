#pragma once
// The one threaded writer of converted blocks, for the transcoder and the
// window's file driver alike.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file_io.h"

namespace vesmira {

// Where converted blocks go: the first straight to the output, and from the
// second on through a thread of its own that writes while the caller reads
// and converts the next one (the write, the kernel copying into the page
// cache, is most of the work, so the two overlap instead of taking turns).
// A small file thus needs no thread and one buffer. A few buffers go round:
// the caller fills a free one and submits it, the writer writes it and gives
// it back; nothing is allocated per block. Until Finish has returned, only
// the writer thread touches `out`. A buffer that cannot be had throws
// std::bad_alloc; no thread to be had means writing in turn.
class BlockWriter {
 public:
  BlockWriter(platform::SafeWriter& out, std::size_t buffer_size);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The buffer to fill next (buffer_size bytes); null once a write has
  // failed (read no further).
  std::uint8_t* Acquire();
  // Hands on the first n bytes of the buffer last acquired.
  void Submit(std::size_t n);
  // Waits until every submitted block is written (or a write failed) and the
  // writer has ended. False, with the system's reason where `reason` is not
  // null, when a write failed.
  bool Finish(std::string* reason);
  // Bytes written so far; after Finish, all of them.
  std::uint64_t Written();

 private:
  static constexpr std::size_t kBuffers = 4;
  struct Queued {
    std::size_t buffer;
    std::size_t size;
  };

  void StartThread();
  void WriteQueued();

  platform::SafeWriter& out_;
  const std::size_t buffer_size_;
  std::array<std::unique_ptr<std::uint8_t[]>, kBuffers> buffers_;
  std::size_t submitted_ = 0;  // the caller's alone
  bool no_thread_ = false;     // the caller's alone
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable reader_wake_;  // a buffer came free, or a write failed
  std::condition_variable writer_wake_;  // a block was submitted, or the input ended
  std::array<std::size_t, kBuffers> free_{};
  std::size_t free_count_ = 0;
  std::array<Queued, kBuffers> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;
  std::size_t current_ = 0;  // the caller's alone
  bool finished_ = false;
  bool failed_ = false;
  std::uint64_t written_ = 0;
  std::string reason_;
};

}  // namespace vesmira
