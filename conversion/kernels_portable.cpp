// Plain C++ kernels: the fallback on every processor, and the only ones in
// Windows builds.
#include <cstring>

#include "conversion/kernels.h"

namespace vesmira::kernels {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// True when no byte of `w` is 0x00 and none is 0x80 or above.
inline bool AllPlainAscii(std::uint64_t w) {
  const std::uint64_t has_zero = (w - kOnes) & ~w & kHighBits;
  return ((w & kHighBits) | has_zero) == 0;
}

}  // namespace

std::uint64_t TranslatePortable(const ByteMap& map, std::uint8_t* data, std::size_t n) {
  const std::uint8_t* to = map.to.data();
  const std::uint8_t* letter = map.letter.data();
  std::uint64_t count = 0;
  std::size_t i = 0;
  // Text is mostly ASCII: words of eight plain bytes need no lookup.
  for (; i + 8 <= n; i += 8) {
    if ((Load64(data + i) & kHighBits) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      const std::uint8_t b = data[k];
      data[k] = to[b];
      count += letter[b];
    }
  }
  for (; i < n; ++i) {
    const std::uint8_t b = data[i];
    data[i] = to[b];
    count += letter[b];
  }
  return count;
}

std::size_t EncodeUtf8Portable(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                               std::uint8_t* out, std::uint64_t* letters) {
  const std::uint8_t* len = map.len.data();
  const std::uint8_t* lead = map.lead.data();
  const std::uint8_t* trail = map.trail.data();
  const std::uint8_t* letter = map.letter.data();
  std::uint64_t count = 0;
  std::size_t w = 0;
  std::size_t i = 0;
  // Writing both bytes of every slot and advancing by its length stays within
  // the 2 * n output: after i input bytes at most 2 * i have been written.
  auto one = [&](std::uint8_t b) {
    out[w] = lead[b];
    out[w + 1] = trail[b];
    w += len[b];
    count += letter[b];
  };
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = Load64(in + i);
    if (AllPlainAscii(v)) {
      std::memcpy(out + w, &v, 8);
      w += 8;
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) one(in[k]);
  }
  for (; i < n; ++i) one(in[i]);
  *letters += count;
  return w;
}

void HistogramPortable(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  // Eight sub-histograms keep a run of one byte value from serialising on a
  // single counter. 32-bit counters are folded into the 64-bit ones per chunk.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  while (n > 0) {
    const std::size_t len = n < kChunk ? n : kChunk;
    if (len < 256) {
      for (std::size_t i = 0; i < len; ++i) ++hist[data[i]];
    } else {
      std::uint32_t sub[8][256] = {};
      std::size_t i = 0;
      for (; i + 8 <= len; i += 8) {
        const std::uint64_t v = Load64(data + i);
        ++sub[0][v & 0xFF];
        ++sub[1][(v >> 8) & 0xFF];
        ++sub[2][(v >> 16) & 0xFF];
        ++sub[3][(v >> 24) & 0xFF];
        ++sub[4][(v >> 32) & 0xFF];
        ++sub[5][(v >> 40) & 0xFF];
        ++sub[6][(v >> 48) & 0xFF];
        ++sub[7][v >> 56];
      }
      for (; i < len; ++i) ++sub[0][data[i]];
      for (int b = 0; b < 256; ++b) {
        std::uint64_t sum = 0;
        for (int s = 0; s < 8; ++s) sum += sub[s][b];
        hist[static_cast<std::size_t>(b)] += sum;
      }
    }
    data += len;
    n -= len;
  }
}

}  // namespace vesmira::kernels
