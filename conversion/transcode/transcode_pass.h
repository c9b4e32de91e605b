#pragma once
// The transcoder one block at a time, for drivers that read and write in
// blocks of their own: TranscodeStream, and the web page's worker, which
// has no platform layer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "conversion/transcode/transcode.h"

namespace vesmira {

class TranscodePass {
 public:
  explicit TranscodePass(const TranscodeOptions& options);
  ~TranscodePass();
  TranscodePass(const TranscodePass&) = delete;
  TranscodePass& operator=(const TranscodePass&) = delete;

  // Output bytes that n input bytes can need at most.
  static std::size_t MaxOutput(const TranscodeOptions& options, std::size_t n);
  // Converts the next n input bytes into out (MaxOutput(n) bytes); returns
  // the bytes written.
  std::size_t Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  // End of input (MaxOutput(8) bytes at out).
  std::size_t Finish(std::uint8_t* out);
  // True once the stop policy met a problem: what was written is void.
  bool stopped() const;
  TranscodeResult TakeResult();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesmira
