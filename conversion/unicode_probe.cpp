/*
 * Detects UTF-16 and UTF-8 from a byte-order mark, or UTF-8 by validating the stream block by
 * block. Feed copies the leading bytes into head_ one at a time and scans each one, then scans the
 * rest of the block in bulk. Scan keeps a sequence cut at the end of a block in carry_ and
 * completes it with the next block. Result tries the marks first, then reports UTF-8 only when
 * nothing was invalid and at least one multibyte character was seen.
 */
#include "conversion/unicode_probe.h"

#include <algorithm>
#include <cstring>

namespace vesmira {
namespace {

// Length of the UTF-8 sequence at p (n bytes there): > 0 valid, 0 cut short
// by the end of the bytes, -1 invalid.
int SequenceLength(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b = p[0];
  int len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  // 0x80..0xBF cannot lead a sequence, and 0xC0 and 0xC1 lead only overlong two-byte forms.
  if (b < 0xC2) return -1;
  if (b < 0xE0) {
    len = 2;
  } else if (b < 0xF0) {
    len = 3;
    // These narrow the second byte: E0 needs A0 or more (not overlong), F0 needs 90 or more, and
    // F4 allows at most 8F (nothing above U+10FFFF).
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b < 0xF5) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    // A result of 0 comes only after the earlier bytes have passed, so a cut sequence is valid so
    // far.
    if (static_cast<std::size_t>(k) >= n) return 0;
    const std::uint8_t c = p[k];
    if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return -1;
  }
  return len;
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
    // The carry plus at most four bytes of the new block fit in stitch.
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
    // For example, a carry of two bytes of a three-byte sequence gives len 3, so scanning resumes
    // at index 1 of the new block.
    i = static_cast<std::size_t>(len) - carry_len_;
    carry_len_ = 0;
  }
  while (i < n) {
    // Text is mostly ASCII: eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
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
    // The tail is kept and checked once the next block arrives.
    if (len == 0) {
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
  if (head_len_ == 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF) return UnicodeKind::kUtf8;
  // When the input is complete, a sequence still cut at the end makes it invalid; when it is not
  // complete, that sequence is given the benefit of the doubt.
  const bool valid = !invalid_ && (!complete || carry_len_ == 0);
  // Pure ASCII gives kNone.
  return valid && multibyte_ ? UnicodeKind::kUtf8 : UnicodeKind::kNone;
}

UnicodeKind ClassifyUnicode(std::span<const std::uint8_t> bytes, bool complete) {
  UnicodeSniffer sniffer;
  sniffer.Feed(bytes);
  return sniffer.Result(complete);
}

}  // namespace vesmira
