#pragma once
// What the x86 kernel families share: the instruction sets their functions
// are built for, matching processor.h's checks one for one, and the AVX2
// helpers that more than one family uses. Only for 64-bit x86 builds.
#include "conversion/base/processor.h"

#ifdef VESMIRA_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "conversion/base/high_rows.h"

// One for each of processor.h's sets. GCC for Windows does not realign the
// stack for 32- and 64-byte spills: there the assembler makes the vector
// moves of the files built with these unaligned (conversion/CMakeLists.txt).
#define VESMIRA_AVX2 __attribute__((target("avx2,popcnt")))
#define VESMIRA_VBMI __attribute__((target("avx2,popcnt,avx512f,avx512bw,avx512vbmi,bmi,bmi2")))
#define VESMIRA_VBMI2 __attribute__((target("avx2,popcnt,avx512f,avx512bw,avx512vbmi,bmi,bmi2,avx512vbmi2")))

namespace vesmira::simd {

// A 16-entry table in both lanes, for _mm256_shuffle_epi8.
VESMIRA_AVX2 inline __m256i Table16(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3,
                                    std::uint8_t a4, std::uint8_t a5, std::uint8_t a6, std::uint8_t a7,
                                    std::uint8_t a8, std::uint8_t a9, std::uint8_t a10, std::uint8_t a11,
                                    std::uint8_t a12, std::uint8_t a13, std::uint8_t a14, std::uint8_t a15) {
  const __m128i t = _mm_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
                                  static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
                                  static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                                  static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
  return _mm256_broadcastsi128_si256(t);
}

// Each byte's classes by its two nibbles: by_high[v >> 4] & by_low[v & 0F].
// A class is a bit set in both tables, so two shuffles replace a row of
// range and equality tests.
VESMIRA_AVX2 inline __m256i ByNibbles(__m256i v, __m256i by_high, __m256i by_low) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  const __m256i lo = _mm256_and_si256(v, nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(by_high, hi), _mm256_shuffle_epi8(by_low, lo));
}

// A lookup over the 128 high byte values with eight pshufb. With
// idx = v ^ 0x80, a byte whose high nibble is 8 + h has idx in [16h, 16h+15];
// subtracting 16k leaves the sign bit clear exactly for k <= h, and pshufb
// gives 0 where it is set, so XOR-ing lookups of the rows (stored as
// differences of neighbours, high_rows.h) leaves table h. Bytes below 0x80
// get garbage, which the caller blends away.
struct HighTable {
  __m256i t[8];
};

VESMIRA_AVX2 inline HighTable LoadHighTable(const HighRows& r) {
  HighTable t;
  for (int k = 0; k < 8; ++k)
    t.t[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(r.row[k])));
  return t;
}

VESMIRA_AVX2 inline __m256i LookupHigh(const HighTable& a, __m256i v) {
  const __m256i step = _mm256_set1_epi8(0x10);
  __m256i idx = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i x = _mm256_shuffle_epi8(a.t[0], idx);
  for (int k = 1; k < 8; ++k) {
    idx = _mm256_sub_epi8(idx, step);
    x = _mm256_xor_si256(x, _mm256_shuffle_epi8(a.t[k], idx));
  }
  return x;
}

// Two lookups sharing the index arithmetic.
VESMIRA_AVX2 inline void LookupHigh2(const HighTable& a, const HighTable& b, __m256i v, __m256i* ra, __m256i* rb) {
  const __m256i step = _mm256_set1_epi8(0x10);
  __m256i idx = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i x = _mm256_shuffle_epi8(a.t[0], idx);
  __m256i y = _mm256_shuffle_epi8(b.t[0], idx);
  for (int k = 1; k < 8; ++k) {
    idx = _mm256_sub_epi8(idx, step);
    x = _mm256_xor_si256(x, _mm256_shuffle_epi8(a.t[k], idx));
    y = _mm256_xor_si256(y, _mm256_shuffle_epi8(b.t[k], idx));
  }
  *ra = x;
  *rb = y;
}

// pshufb controls. Compress: the kept bytes of an 8-byte half to its front.
// Expand: [lead 0-7 | trail 0-7] to each lead followed by its trail where
// the mask bit is set.
struct ShuffleTables {
  std::uint64_t compress[256];
  alignas(16) std::uint8_t expand[256][16];
  constexpr ShuffleTables() : compress(), expand() {
    for (int m = 0; m < 256; ++m) {
      std::uint64_t c = 0;
      int out = 0;
      for (int b = 0; b < 8; ++b)
        if (m & (1 << b)) c |= static_cast<std::uint64_t>(b) << (8 * out++);
      for (; out < 8; ++out) c |= std::uint64_t{0x80} << (8 * out);
      compress[m] = c;
      out = 0;
      for (int b = 0; b < 8; ++b) {
        expand[m][out++] = static_cast<std::uint8_t>(b);
        if (m & (1 << b)) expand[m][out++] = static_cast<std::uint8_t>(8 + b);
      }
      for (; out < 16; ++out) expand[m][out] = 0x80;
    }
  }
};
inline constexpr ShuffleTables kShuffle;

// Writes the bytes of x whose mask bit is set, in order; stores eight bytes
// per half, so up to 16 bytes at out are touched.
VESMIRA_AVX2 inline std::size_t StoreCompressed(__m128i x, unsigned mask, std::uint8_t* out) {
  const unsigned lo = mask & 0xFF, hi = mask >> 8;
  const __m128i control = _mm_set_epi64x(static_cast<long long>(kShuffle.compress[hi] + 0x0808080808080808ull),
                                         static_cast<long long>(kShuffle.compress[lo]));
  const __m128i packed = _mm_shuffle_epi8(x, control);
  const auto n_lo = static_cast<std::size_t>(_mm_popcnt_u32(lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n_lo), _mm_unpackhi_epi64(packed, packed));
  return n_lo + static_cast<std::size_t>(_mm_popcnt_u32(hi));
}

// Stores 16 bytes, of which 8 + popcount(mask) count.
VESMIRA_AVX2 inline std::size_t StoreExpanded(__m128i lead_trail, unsigned mask, std::uint8_t* out) {
  const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle.expand[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lead_trail, control));
  return 8 + static_cast<std::size_t>(_mm_popcnt_u32(mask));
}

}  // namespace vesmira::simd

#endif  // VESMIRA_X86_KERNELS
