/*
 * Decides whether a byte stream is UTF-16 or UTF-8 by its byte-order mark, or UTF-8 because it
 * holds at least one valid multi-byte sequence and no invalid one. Feed copies the first three
 * bytes into head_ one at a time, scanning each, then scans the rest of the block. Scan keeps a
 * sequence cut by a block's end in carry_ and stitches it to the next block, and does nothing more
 * once invalid_ is set. Result looks at the marks first, then at validity.
 */
#include "conversion/letters/unicode_probe.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/utf8.h"

namespace vesmira {
namespace {

// Length of the UTF-8 sequence at p (n bytes there): > 0 valid, 0 cut short
// by the end of the bytes, -1 invalid.
int SequenceLength(const std::uint8_t* p, std::size_t n) {
  const utf8::Read r = utf8::ReadChar(p, n);
  if (r.kind == utf8::Read::Kind::kChar) return r.len;
  return r.kind == utf8::Read::Kind::kCut ? 0 : -1;
}

}  // namespace

void UnicodeSniffer::Feed(std::span<const std::uint8_t> block) {
  const std::uint8_t* p = block.data();
  std::size_t n = block.size();
  while (head_len_ < sizeof head_ && n > 0) {
    head_[head_len_++] = *p;
    Scan(p, 1);
    ++p;
    --n;
  }
  Scan(p, n);
}

void UnicodeSniffer::Scan(const std::uint8_t* p, std::size_t n) {
  if (invalid_ || n == 0) return;
  std::size_t i = 0;
  if (carry_len_ > 0) {
    std::uint8_t stitch[8];
    std::memcpy(stitch, carry_, carry_len_);
    // A UTF-8 sequence is at most four bytes, so this takes only what could complete it; with two
    // carried bytes of a three-byte sequence, len is 3 and i starts at 1, past the byte that
    // completed it.
    const std::size_t take = std::min<std::size_t>(n, 4 - carry_len_);
    std::memcpy(stitch + carry_len_, p, take);
    const int len = SequenceLength(stitch, carry_len_ + take);
    if (len < 0) {
      invalid_ = true;
      return;
    }
    if (len == 0) {  // still cut: the block was tiny
      std::memcpy(carry_ + carry_len_, p, take);
      carry_len_ += take;
      return;
    }
    multibyte_ = true;
    i = static_cast<std::size_t>(len) - carry_len_;
    carry_len_ = 0;
  }
  while (i < n) {
    // Text is mostly ASCII: eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      // Any byte at 0x80 or above in the word drops to the byte-by-byte path at the same i.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = SequenceLength(p + i, n - i);
    if (len < 0) {
      invalid_ = true;
      return;
    }
    if (len == 0) {
      // The cut tail is kept to be stitched to the next block's first bytes.
      carry_len_ = n - i;
      std::memcpy(carry_, p + i, carry_len_);
      return;
    }
    multibyte_ = true;
    i += static_cast<std::size_t>(len);
  }
}

UnicodeKind UnicodeSniffer::Result(bool complete) const {
  if (head_len_ >= 2 && ((head_[0] == 0xFF && head_[1] == 0xFE) || (head_[0] == 0xFE && head_[1] == 0xFF)))
    return UnicodeKind::kUtf16;
  // head_ holds at most three bytes, so this needs exactly the first three to be the mark.
  if (head_len_ == 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF) return UnicodeKind::kUtf8;
  // When the input may go on, a sequence still pending in carry_ is not held against it.
  const bool valid = !invalid_ && (!complete || carry_len_ == 0);
  return valid && multibyte_ ? UnicodeKind::kUtf8 : UnicodeKind::kNone;
}

UnicodeKind ClassifyUnicode(std::span<const std::uint8_t> bytes, bool complete) {
  UnicodeSniffer sniffer;
  sniffer.Feed(bytes);
  return sniffer.Result(complete);
}

}  // namespace vesmira
