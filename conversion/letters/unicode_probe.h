#pragma once
// Whether bytes are Unicode text that an 8-bit conversion would destroy:
// UTF-8 (the mark, or valid UTF-8 holding at least one multi-byte sequence)
// or UTF-16 (its mark). The window refuses such input; so does the window's
// conversion on the command line.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vesmira {

enum class UnicodeKind { kNone, kUtf8, kUtf16 };

// Follows a whole input block by block; ask Result() at its end.
class UnicodeSniffer {
 public:
  void Feed(std::span<const std::uint8_t> block);
  // `complete`: the input ended here; a sequence still cut is invalid.
  // Otherwise (a probe of the start) it may go on in the bytes not read.
  UnicodeKind Result(bool complete = true) const;

 private:
  void Scan(const std::uint8_t* p, std::size_t n);

  std::uint8_t head_[3] = {};
  std::size_t head_len_ = 0;
  std::uint8_t carry_[4] = {};
  std::size_t carry_len_ = 0;
  bool invalid_ = false;
  bool multibyte_ = false;
};

// The same for the first bytes of a file (`complete`: they are the whole file).
UnicodeKind ClassifyUnicode(std::span<const std::uint8_t> bytes, bool complete);

}  // namespace vesmira
