// Plain C++ kernels: the fallback on every processor, and the only ones in
// Windows builds.
#include <cstring>

#include "conversion/letters/kernels.h"

namespace vesmira::kernels {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

bool LowBytesStay(const ByteMap& map) {
  for (std::size_t b = 0; b < 0x80; ++b) {
    if (map.to[b] != b || map.letter[b] != 0) return false;
  }
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    if (map.letter[b] > 1) return false;
  }
  return true;
}

bool PlainUtf8Map(const Utf8Map& map) {
  for (std::size_t b = 0; b < 0x80; ++b) {
    if (map.len[b] != (b == 0 ? 0 : 1) || map.lead[b] != b || map.letter[b] != 0) return false;
  }
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    if (map.len[b] == 0 && map.letter[b] == 0) continue;
    if (map.len[b] != 2 || map.letter[b] != 1) return false;
    if ((map.lead[b] != 0xC4 && map.lead[b] != 0xC5) || (map.trail[b] & 0xC0) != 0x80) return false;
  }
  return true;
}

std::uint64_t TranslatePortable(const ByteMap& map, std::uint8_t* data, std::size_t n) {
  // One load per byte: the output byte and its letter flag side by side.
  // (Skipping plain ASCII words costs more in mispredicted branches on real
  // text than it saves.)
  std::uint16_t entry[256];
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    entry[b] = static_cast<std::uint16_t>(map.to[i] | (map.letter[i] << 8));
  }
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint16_t e0 = entry[data[i]], e1 = entry[data[i + 1]];
    const std::uint16_t e2 = entry[data[i + 2]], e3 = entry[data[i + 3]];
    data[i] = static_cast<std::uint8_t>(e0);
    data[i + 1] = static_cast<std::uint8_t>(e1);
    data[i + 2] = static_cast<std::uint8_t>(e2);
    data[i + 3] = static_cast<std::uint8_t>(e3);
    count += static_cast<std::uint64_t>((e0 >> 8) + (e1 >> 8) + (e2 >> 8) + (e3 >> 8));
  }
  for (; i < n; ++i) {
    const std::uint16_t e = entry[data[i]];
    data[i] = static_cast<std::uint8_t>(e);
    count += e >> 8;
  }
  return count;
}

std::size_t EncodeUtf8Portable(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                               std::uint8_t* out, std::uint64_t* letters) {
  // Per byte one entry: its two output bytes, its length and its letter flag.
  // Both bytes are always stored and the output advances by the length; after
  // i input bytes at most 2 * i have been written, so this stays within 2 * n.
  std::uint32_t entry[256];
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    entry[b] = static_cast<std::uint32_t>(map.lead[i] | (map.trail[i] << 8) | (map.len[i] << 16) |
                                          (map.letter[i] << 24));
  }
  std::uint64_t count = 0;
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t e = entry[in[i]];
    out[w] = static_cast<std::uint8_t>(e);
    out[w + 1] = static_cast<std::uint8_t>(e >> 8);
    w += (e >> 16) & 0xFF;
    count += e >> 24;
  }
  *letters += count;
  return w;
}

void HistogramPortable(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  // Sixteen sub-histograms, so that a value that keeps coming back does not
  // wait on its own counter; each is padded so that no two sit a multiple of
  // 4 KiB apart (the processor would take them for the same address). A run
  // of 32 equal bytes is counted at once. The 32-bit counters are folded into
  // the 64-bit ones every chunk.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  constexpr int kSubs = 16;
  constexpr int kStride = 256 + 16;
  while (n > 0) {
    const std::size_t len = n < kChunk ? n : kChunk;
    if (len < 1024) {
      for (std::size_t i = 0; i < len; ++i) ++hist[data[i]];
    } else {
      std::uint32_t sub[kSubs][kStride] = {};
      std::size_t i = 0;
      auto add8 = [&sub](int s, std::uint64_t v) {
        ++sub[s][v & 0xFF];
        ++sub[s + 1][(v >> 8) & 0xFF];
        ++sub[s + 2][(v >> 16) & 0xFF];
        ++sub[s + 3][(v >> 24) & 0xFF];
        ++sub[s + 4][(v >> 32) & 0xFF];
        ++sub[s + 5][(v >> 40) & 0xFF];
        ++sub[s + 6][(v >> 48) & 0xFF];
        ++sub[s + 7][v >> 56];
      };
      for (; i + 32 <= len; i += 32) {
        const std::uint64_t a = Load64(data + i);
        const std::uint64_t b = Load64(data + i + 8);
        const std::uint64_t c = Load64(data + i + 16);
        const std::uint64_t d = Load64(data + i + 24);
        const std::uint64_t run = (a & 0xFF) * kOnes;
        if (((a ^ run) | (b ^ run) | (c ^ run) | (d ^ run)) == 0) {
          sub[0][a & 0xFF] += 32;
          continue;
        }
        add8(0, a);
        add8(8, b);
        add8(0, c);
        add8(8, d);
      }
      for (; i < len; ++i) ++sub[0][data[i]];
      for (int v = 0; v < 256; ++v) {
        std::uint64_t sum = 0;
        for (int s = 0; s < kSubs; ++s) sum += sub[s][v];
        hist[static_cast<std::size_t>(v)] += sum;
      }
    }
    data += len;
    n -= len;
  }
}

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline void Add8(HighCounts& c, int s, std::uint64_t v) {
  ++c.sub[s][v & 0xFF];
  ++c.sub[s + 1][(v >> 8) & 0xFF];
  ++c.sub[s + 2][(v >> 16) & 0xFF];
  ++c.sub[s + 3][(v >> 24) & 0xFF];
  ++c.sub[s + 4][(v >> 32) & 0xFF];
  ++c.sub[s + 5][(v >> 40) & 0xFF];
  ++c.sub[s + 6][(v >> 48) & 0xFF];
  ++c.sub[s + 7][v >> 56];
}

}  // namespace

void HighCounts::AddBytes(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const std::uint64_t a = Load64(p + i);
    const std::uint64_t b = Load64(p + i + 8);
    const std::uint64_t c = Load64(p + i + 16);
    const std::uint64_t d = Load64(p + i + 24);
    const std::uint64_t run = (a & 0xFF) * kOnes;
    if (((a ^ run) | (b ^ run) | (c ^ run) | (d ^ run)) == 0) {
      sub[0][a & 0xFF] += 32;
      continue;
    }
    Add8(*this, 0, a);
    Add8(*this, 8, b);
    Add8(*this, 0, c);
    Add8(*this, 8, d);
  }
  for (; i < n; ++i) ++sub[0][p[i]];
}

void HighCounts::FoldInto(std::array<std::uint64_t, 256>& hist) {
  for (int v = 0x80; v < 0x100; ++v) {
    std::uint64_t sum = 0;
    for (int s = 0; s < kSubs; ++s) {
      sum += sub[s][v];
      sub[s][v] = 0;
    }
    hist[static_cast<std::size_t>(v)] += sum;
  }
}

void HighHistogramPortable(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  if (n < HighCounts::kMinInput) {
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] >= 0x80) ++hist[data[i]];
    }
    return;
  }
  // Groups of 32 bytes without a high byte are skipped, a run of one high
  // value is counted at once; in the rest every byte is counted, and the
  // counts of ASCII bytes are never folded in. (Skipping single words or
  // bytes costs more in mispredicted branches on text than it saves.)
  HighCounts counts;
  while (n > 0) {
    const std::size_t len = n < HighCounts::kChunk ? n : HighCounts::kChunk;
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) {
      const std::uint64_t a = Load64(data + i);
      const std::uint64_t b = Load64(data + i + 8);
      const std::uint64_t c = Load64(data + i + 16);
      const std::uint64_t d = Load64(data + i + 24);
      if (((a | b | c | d) & kHighBits) == 0) continue;
      const std::uint64_t run = (a & 0xFF) * kOnes;
      if (((a ^ run) | (b ^ run) | (c ^ run) | (d ^ run)) == 0) {
        counts.AddRun(static_cast<std::uint8_t>(a), 32);
        continue;
      }
      Add8(counts, 0, a);
      Add8(counts, 8, b);
      Add8(counts, 0, c);
      Add8(counts, 8, d);
    }
    counts.AddBytes(data + i, len - i);
    counts.FoldInto(hist);
    data += len;
    n -= len;
  }
}

}  // namespace vesmira::kernels
