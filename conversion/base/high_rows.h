#pragma once
// A table of the 128 high bytes (0x80..0xFF) laid out for lookups by 16-entry
// shuffles; built with the tables that use it, so a SIMD kernel called for a
// few bytes only loads it (simd_x86.h LookupHigh).
#include <cstdint>

namespace vesmira::simd {

// Row k holds entry 16k+j XOR entry 16(k-1)+j (row 0 as it is).
struct HighRows {
  alignas(16) std::uint8_t row[8][16];
};

inline HighRows MakeHighRows(const std::uint8_t* high /* 128 entries */) {
  HighRows r{};
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 16; ++j) {
      const std::uint8_t cur = high[16 * k + j];
      r.row[k][j] = k == 0 ? cur : static_cast<std::uint8_t>(cur ^ high[16 * (k - 1) + j]);
    }
  return r;
}

}  // namespace vesmira::simd
