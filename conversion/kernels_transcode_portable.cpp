// Plain C++ transcoding kernels: eight bytes at a time where they are ASCII,
// one at a time through the tables otherwise.
#include <cstring>

#include "conversion/transcode_kernels.h"

namespace vesmira::transcode::portable {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// Returns how many leading bytes were mapped, stopping at the first byte flagged slow. A word
// holding a slow byte is mapped out but not counted. The byte loop then redoes it one byte at a
// time: with a slow byte at i + 3, it rewrites out[i..i+2] and returns i + 3.
std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  while (i + 8 <= n) {
    const std::uint64_t v = Load8(in + i);
    if ((v & kHighBits) == 0) {
      std::memcpy(out + i, &v, 8);
      i += 8;
      continue;
    }
    unsigned slow = 0;
    for (int k = 0; k < 8; ++k) {
      out[i + k] = m.to[in[i + k]];
      slow |= m.slow[in[i + k]];
    }
    if (slow) break;
    i += 8;
  }
  for (; i < n; ++i) {
    if (m.slow[in[i]]) return i;
    out[i] = m.to[in[i]];
  }
  return n;
}

// Returns the input consumed and sets `written` to the output produced. It stops at the end or at
// a byte whose len is 0.
std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written) {
  std::size_t w = 0;
  std::size_t i = 0;
  for (;;) {
    while (i + 8 <= n) {
      const std::uint64_t v = Load8(in + i);
      if (v & kHighBits) break;
      std::memcpy(out + w, &v, 8);
      i += 8;
      w += 8;
    }
    if (i == n) break;
    const std::uint8_t b = in[i];
    const unsigned len = m.len[b];
    if (len == 0) break;
    // All four bytes are copied whatever len is, so `out` needs up to three spare bytes past the
    // converted data. The next write covers the extra bytes.
    std::memcpy(out + w, &m.seq[b], 4);  // little-endian: lowest byte first
    w += len;
    ++i;
  }
  *written = w;
  return i;
}

// Maps only ASCII and two-byte sequences. It stops at anything else, at a code point whose two
// entry is negative, or at a lead byte that is the last input byte.
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written) {
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      const std::uint64_t v = Load8(in + i);
      if ((v & kHighBits) == 0) {
        std::memcpy(out + w, &v, 8);
        i += 8;
        w += 8;
        continue;
      }
    }
    const std::uint8_t b = in[i];
    if (b < 0x80) {
      out[w++] = b;
      ++i;
      continue;
    }
    // 110xxxxx 10xxxxxx, C2 and up (C0 and C1 would be overlong)
    if (b < 0xC2 || b > 0xDF || i + 1 >= n || (in[i + 1] & 0xC0) != 0x80) break;
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    const unsigned cp = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
    const int to = m.two[cp];
    if (to < 0) break;
    out[w++] = static_cast<std::uint8_t>(to);
    i += 2;
  }
  *written = w;
  return i;
}

// Returns the length of the longest valid prefix; a sequence cut off by the end of input stops it
// there.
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
    // Limiting the second byte rejects overlong forms, surrogates and values above U+10FFFF; E0
    // 9F, for one, stops here.
    if (i + len > n || in[i + 1] < lo || in[i + 1] > hi) break;
    bool ok = true;
    for (std::size_t k = 2; k < len; ++k) ok &= (in[i + k] & 0xC0) == 0x80;
    if (!ok) break;
    i += len;
  }
  return i;
}

}  // namespace vesmira::transcode::portable
