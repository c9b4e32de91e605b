// Plain C++ transcoding kernels: eight bytes at a time where they are ASCII,
// one at a time through the tables otherwise.
#include <bit>
#include <cstring>

#include "conversion/transcode/transcode_kernels.h"

namespace vesmira::transcode::portable {
namespace {

// ToUtf8 stores a table entry's bytes lowest first.
static_assert(std::endian::native == std::endian::little, "the tables assume a little-endian processor");

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // One lookup a byte: a slow high byte comes out without its sign bit.
    // (Skipping ASCII words costs more in mispredicted branches on real text
    // than it saves.)
    const std::uint64_t v = Load8(in + i);
    std::uint64_t o = 0;
    for (int k = 0; k < 8; ++k) o |= std::uint64_t{m.fast[in[i + k]]} << (8 * k);
    std::memcpy(out + i, &o, 8);
    const std::uint64_t slow = v & ~o & kHighBits;
    if (slow) return i + static_cast<std::size_t>(std::countr_zero(slow) >> 3);
  }
  for (; i < n; ++i) {
    if (m.slow[in[i]]) return i;
    out[i] = m.to[in[i]];
  }
  return n;
}

std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written) {
  std::size_t w = 0;
  std::size_t i = 0;
  while (i + 8 <= n) {
    const std::uint64_t v = Load8(in + i);
    if ((v & kHighBits) == 0) {
      std::memcpy(out + w, &v, 8);
      i += 8;
      w += 8;
      continue;
    }
    // Eight bytes through the table; each store is four bytes, of which len count.
    std::size_t k = 0;
    for (; k < 8; ++k) {
      const std::uint8_t b = in[i + k];
      const unsigned len = m.len[b];
      if (len == 0) break;
      std::memcpy(out + w, &m.seq[b], 4);  // little-endian: lowest byte first
      w += len;
    }
    i += k;
    if (k < 8) {
      *written = w;
      return i;
    }
  }
  for (; i < n; ++i) {
    const std::uint8_t b = in[i];
    const unsigned len = m.len[b];
    if (len == 0) break;
    std::memcpy(out + w, &m.seq[b], 4);
    w += len;
  }
  *written = w;
  return i;
}

namespace {

// Decodes the character of two or three bytes at in[i] into *to and returns
// its length, or 0 where the kernel must stop.
inline std::size_t DecodeHigh(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t i, std::size_t n,
                              std::uint8_t* to) {
  const std::uint8_t b = in[i];
  if (b >= 0xC2 && b <= 0xDF) {
    // 110xxxxx 10xxxxxx, C2 and up (C0 and C1 would be overlong)
    if (i + 1 >= n || (in[i + 1] & 0xC0) != 0x80) return 0;
    const int t = m.two[((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)];
    if (t < 0) return 0;
    *to = static_cast<std::uint8_t>(t);
    return 2;
  }
  if (b == 0xE2) {
    // 11100010 100xxxxx 10xxxxxx: U+2000..U+27FF, never overlong nor a surrogate
    if (i + 2 >= n || (in[i + 1] & 0xE0) != 0x80 || (in[i + 2] & 0xC0) != 0x80) return 0;
    const std::uint8_t t = m.three[((in[i + 1] & 0x1Fu) << 6) | (in[i + 2] & 0x3Fu)];
    if (!t) return 0;
    *to = t;
    return 3;
  }
  return 0;
}

}  // namespace

// 1. Copy eight bytes whatever they are, and count the ASCII bytes in front
//    (the lowest set high bit): those were right.
// 2. Decode the character after them through the tables; go on from there.
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written) {
  std::size_t w = 0;
  std::size_t i = 0;
  while (i + 8 <= n) {
    const std::uint64_t v = Load8(in + i);
    std::memcpy(out + w, &v, 8);  // w <= i: out has room
    const std::uint64_t high = v & kHighBits;
    if (high == 0) {
      i += 8;
      w += 8;
      continue;
    }
    const auto ascii = static_cast<std::size_t>(std::countr_zero(high) >> 3);
    i += ascii;
    w += ascii;
    const std::size_t len = DecodeHigh(m, in, i, n, out + w);
    if (len == 0) {
      *written = w;
      return i;
    }
    i += len;
    ++w;
  }
  while (i < n) {
    if (in[i] < 0x80) {
      out[w++] = in[i++];
      continue;
    }
    const std::size_t len = DecodeHigh(m, in, i, n, out + w);
    if (len == 0) break;
    i += len;
    ++w;
  }
  *written = w;
  return i;
}

std::size_t ValidateUtf8(const std::uint8_t* in, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && (Load8(in + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    const std::uint8_t b = in[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      break;
    }
    if (i + len > n || in[i + 1] < lo || in[i + 1] > hi) break;
    bool ok = true;
    for (std::size_t k = 2; k < len; ++k) ok &= (in[i + k] & 0xC0) == 0x80;
    if (!ok) break;
    i += len;
  }
  return i;
}

std::size_t CountLines(const std::uint8_t* in, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::size_t count = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    // x has a zero byte for each LF; the sum sets bit 7 of every non-zero byte exactly.
    const std::uint64_t x = Load8(in + i) ^ (kOnes * '\n');
    const std::uint64_t nonzero = (((x & kLow7) + kLow7) | x) & kHighBits;
    count += 8 - static_cast<std::size_t>(__builtin_popcountll(nonzero));
  }
  for (; i < n; ++i) count += in[i] == '\n';
  return count;
}

}  // namespace vesmira::transcode::portable
