// AVX2 and AVX-512 kernels. Each function carries its own target, so the rest
// of the program builds for the baseline processor and these run only after
// the dispatch in engine.cpp has checked the processor.
#include "conversion/letters/kernels.h"

#ifdef VESMIRA_X86_KERNELS

#include <cstring>

#include "conversion/base/simd_x86.h"

namespace vesmira::kernels {

using simd::HighTable;
using simd::LookupHigh;
using simd::LookupHigh2;
using simd::StoreCompressed;
using simd::StoreExpanded;

namespace {

// A lookup table of the 128 high byte values (simd::LookupHigh).
VESMIRA_AVX2 HighTable MakeHighTable(const std::uint8_t* high) { return simd::LoadHighTable(simd::MakeHighRows(high)); }

}  // namespace

VESMIRA_AVX2 std::uint64_t TranslateAvx2(const ByteMap& map, std::uint8_t* data, std::size_t n) {
  if (!LowBytesStay(map)) return TranslatePortable(map, data, n);
  // The letter flags as 0x80, so that AND with the byte keeps the sign bit
  // only for a high byte that is a letter.
  std::uint8_t flags[128];
  for (int i = 0; i < 128; ++i) flags[i] = map.letter[static_cast<std::size_t>(128 + i)] ? 0x80 : 0;
  const HighTable to = MakeHighTable(map.to.data() + 128);
  const HighTable letter = MakeHighTable(flags);
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    if (_mm256_movemask_epi8(v) == 0) continue;
    __m256i t, l;
    LookupHigh2(to, letter, v, &t, &l);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), _mm256_blendv_epi8(v, t, v));
    count += static_cast<std::uint64_t>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(l, v)))));
  }
  if (i < n) count += TranslatePortable(map, data + i, n - i);
  return count;
}

VESMIRA_AVX2 std::size_t EncodeUtf8Avx2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                                        std::uint8_t* out, std::uint64_t* letters) {
  if (!PlainUtf8Map(map)) return EncodeUtf8Portable(map, in, n, out, letters);
  // One lookup gives both bytes of a letter: the trail byte (always 10xxxxxx)
  // with bit 6 set when the lead byte is C5 rather than C4. Zero: no letter.
  std::uint8_t code[128];
  for (int i = 0; i < 128; ++i) {
    const auto b = static_cast<std::size_t>(128 + i);
    code[i] = map.len[b] == 2 ? static_cast<std::uint8_t>(map.trail[b] | (map.lead[b] == 0xC5 ? 0x40 : 0)) : 0;
  }
  const HighTable table = MakeHighTable(code);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bit6 = _mm256_set1_epi8(0x40);
  const __m256i c4 = _mm256_set1_epi8(static_cast<char>(0xC4));
  std::uint64_t count = 0;
  std::size_t w = 0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i plain = _mm256_cmpgt_epi8(v, zero);  // 0x01..0x7F
    if (static_cast<unsigned>(_mm256_movemask_epi8(plain)) == 0xFFFFFFFFu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), v);
      w += 32;
      continue;
    }
    const __m256i high = _mm256_cmpgt_epi8(zero, v);
    const __m256i e = _mm256_and_si256(LookupHigh(table, v), high);
    const __m256i letter = _mm256_andnot_si256(_mm256_cmpeq_epi8(e, zero), high);
    const __m256i is_c5 = _mm256_cmpeq_epi8(_mm256_and_si256(e, bit6), bit6);
    const __m256i lead = _mm256_blendv_epi8(v, _mm256_sub_epi8(c4, is_c5), high);
    const __m256i trail = _mm256_andnot_si256(bit6, e);
    const __m256i keep1 = _mm256_or_si256(plain, letter);
    const auto letter_mask = static_cast<unsigned>(_mm256_movemask_epi8(letter));
    count += static_cast<std::uint64_t>(_mm_popcnt_u32(letter_mask));
    if (static_cast<unsigned>(_mm256_movemask_epi8(keep1)) == 0xFFFFFFFFu) {
      // Nothing dropped (the usual case in text): expand eight bytes at a time.
      // Each store of 16 bytes for input from j on ends by 2 * (j + 8).
      const __m256i g02 = _mm256_unpacklo_epi64(lead, trail);  // bytes 0-7 | 16-23
      const __m256i g13 = _mm256_unpackhi_epi64(lead, trail);  // bytes 8-15 | 24-31
      w += StoreExpanded(_mm256_castsi256_si128(g02), letter_mask & 0xFF, out + w);
      w += StoreExpanded(_mm256_castsi256_si128(g13), (letter_mask >> 8) & 0xFF, out + w);
      w += StoreExpanded(_mm256_extracti128_si256(g02, 1), (letter_mask >> 16) & 0xFF, out + w);
      w += StoreExpanded(_mm256_extracti128_si256(g13, 1), letter_mask >> 24, out + w);
      continue;
    }
    const __m256i pair_lo = _mm256_unpacklo_epi8(lead, trail);
    const __m256i pair_hi = _mm256_unpackhi_epi8(lead, trail);
    const unsigned m_lo = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(keep1, letter)));
    const unsigned m_hi = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(keep1, letter)));
    // Lane order: bytes 0-7, 8-15 of the first lane, then 16-23, 24-31.
    w += StoreCompressed(_mm256_castsi256_si128(pair_lo), m_lo & 0xFFFF, out + w);
    w += StoreCompressed(_mm256_castsi256_si128(pair_hi), m_hi & 0xFFFF, out + w);
    w += StoreCompressed(_mm256_extracti128_si256(pair_lo, 1), m_lo >> 16, out + w);
    w += StoreCompressed(_mm256_extracti128_si256(pair_hi, 1), m_hi >> 16, out + w);
  }
  *letters += count;
  if (i < n) w += EncodeUtf8Portable(map, in + i, n - i, out + w, letters);
  return w;
}

// --- AVX-512 VBMI: vpermi2b looks up all 128 high values at once ------------

VESMIRA_VBMI std::uint64_t TranslateVbmi(const ByteMap& map, std::uint8_t* data, std::size_t n) {
  if (!LowBytesStay(map)) return TranslatePortable(map, data, n);
  const __m512i to_lo = _mm512_loadu_si512(map.to.data() + 128);
  const __m512i to_hi = _mm512_loadu_si512(map.to.data() + 192);
  const __m512i letter_lo = _mm512_loadu_si512(map.letter.data() + 128);
  const __m512i letter_hi = _mm512_loadu_si512(map.letter.data() + 192);
  std::uint64_t count = 0;
  std::size_t i = 0;
  auto step = [&](__m512i v) VESMIRA_VBMI {
    const __mmask64 high = _mm512_movepi8_mask(v);
    // Bit 6 of the byte picks the table, bits 0-5 the entry; bytes below 0x80
    // keep their own value (the index operand).
    const __m512i t = _mm512_mask2_permutex2var_epi8(to_lo, v, high, to_hi);
    const __m512i l = _mm512_permutex2var_epi8(letter_lo, v, letter_hi);
    count += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_mask_test_epi8_mask(high, l, l)));
    return t;
  };
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(data + i);
    _mm512_storeu_si512(data + i, step(v));
  }
  if (i < n) {
    const __mmask64 tail = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i));
    const __m512i v = _mm512_maskz_loadu_epi8(tail, data + i);
    _mm512_mask_storeu_epi8(data + i, tail, step(v));
  }
  return count;
}

// --- AVX-512 VBMI2: look up lead and trail, interleave, vpcompressb --------

VESMIRA_VBMI2 std::size_t EncodeUtf8Vbmi2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                                          std::uint8_t* out, std::uint64_t* letters) {
  if (!PlainUtf8Map(map)) return EncodeUtf8Portable(map, in, n, out, letters);
  // After interleaving, a slot is kept exactly when its byte is not zero: the
  // lead of a dropped byte and the trail of anything but a letter read as zero.
  alignas(64) std::uint8_t lead[128];
  alignas(64) std::uint8_t trail[128];
  for (int b = 0; b < 128; ++b) {
    const auto i = static_cast<std::size_t>(128 + b);
    lead[b] = map.len[i] == 2 ? map.lead[i] : 0;
    trail[b] = map.len[i] == 2 ? map.trail[i] : 0;
  }
  const __m512i lead_lo = _mm512_load_si512(lead);
  const __m512i lead_hi = _mm512_load_si512(lead + 64);
  const __m512i trail_lo = _mm512_load_si512(trail);
  const __m512i trail_hi = _mm512_load_si512(trail + 64);
  // The in-lane unpacks interleave quadword 2k of each lane; ordering the
  // quadwords 0,4,1,5,2,6,3,7 first makes the two results bytes 0-31 and 32-63.
  const __m512i order = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
  std::uint64_t count = 0;
  std::size_t w = 0;
  std::size_t i = 0;

  // Encodes the 64 bytes of `raw` (bytes past the input are zero, hence
  // dropped); `partial` marks the last block, whose stores are masked.
  auto block = [&](__m512i raw, bool partial) VESMIRA_VBMI2 {
    if (!partial && _mm512_movepi8_mask(raw) == 0 && _mm512_test_epi8_mask(raw, raw) == ~std::uint64_t{0}) {
      _mm512_storeu_si512(out + w, raw);
      w += 64;
      return;
    }
    // (The zero-masking form: GCC 12 warns about the plain one's undefined operand.)
    const __m512i v = _mm512_maskz_permutexvar_epi64(0xFF, order, raw);
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __m512i ld = _mm512_mask2_permutex2var_epi8(lead_lo, v, high, lead_hi);
    const __m512i tr = _mm512_maskz_permutex2var_epi8(high, trail_lo, v, trail_hi);
    const __m512i a = _mm512_unpacklo_epi8(ld, tr);
    const __m512i b = _mm512_unpackhi_epi8(ld, tr);
    const __mmask64 ma = _mm512_test_epi8_mask(a, a);
    const __mmask64 mb = _mm512_test_epi8_mask(b, b);
    const auto na = static_cast<unsigned>(_mm_popcnt_u64(ma));
    const auto nb = static_cast<unsigned>(_mm_popcnt_u64(mb));
    const __m512i ca = _mm512_maskz_compress_epi8(ma, a);
    const __m512i cb = _mm512_maskz_compress_epi8(mb, b);
    if (partial) {
      _mm512_mask_storeu_epi8(out + w, _bzhi_u64(~std::uint64_t{0}, na), ca);
      _mm512_mask_storeu_epi8(out + w + na, _bzhi_u64(~std::uint64_t{0}, nb), cb);
    } else {
      // Full stores: before this block at most 2 * i bytes were written, and
      // 2 * (i + 64) fit in the output.
      _mm512_storeu_si512(out + w, ca);
      _mm512_storeu_si512(out + w + na, cb);
    }
    w += na + nb;
    count += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_test_epi8_mask(tr, tr)));
  };
  for (; i + 64 <= n; i += 64) block(_mm512_loadu_si512(in + i), false);
  if (i < n) {
    const __mmask64 tail = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i));
    block(_mm512_maskz_loadu_epi8(tail, in + i), true);
  }
  *letters += count;
  return w;
}

// --- Detection histogram: skip ASCII blocks, pack the high bytes ---------
//
// The high bytes of each mixed block are packed into a staging buffer, which
// is counted in sub-histograms; on text and random bytes that is a fraction of
// the input. A block of one repeated high value is counted at once.

namespace {

constexpr std::size_t kStage = 4096;

}  // namespace

VESMIRA_AVX2 void HighHistogramAvx2(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  if (n < HighCounts::kMinInput) return HighHistogramPortable(data, n, hist);
  HighCounts counts;
  // Each block writes at most 32 bytes from `fill` on, and `fill` stays
  // within kStage - 32 before a block.
  alignas(32) std::uint8_t stage[kStage + 32];
  while (n > 0) {
    const std::size_t len = n < HighCounts::kChunk ? n : HighCounts::kChunk;
    std::size_t fill = 0;
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
      if (high == 0) continue;
      if (high == 0xFFFFFFFFu) {
        const __m256i first = _mm256_set1_epi8(static_cast<char>(data[i]));
        if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, first))) == 0xFFFFFFFFu) {
          counts.AddRun(data[i], 32);
          continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(stage + fill), v);
        fill += 32;
      } else {
        fill += StoreCompressed(_mm256_castsi256_si128(v), high & 0xFFFF, stage + fill);
        fill += StoreCompressed(_mm256_extracti128_si256(v, 1), high >> 16, stage + fill);
      }
      if (fill > kStage - 32) {
        counts.AddBytes(stage, fill);
        fill = 0;
      }
    }
    for (; i < len; ++i) {
      if (data[i] >= 0x80) stage[fill++] = data[i];
    }
    counts.AddBytes(stage, fill);
    counts.FoldInto(hist);
    data += len;
    n -= len;
  }
}

VESMIRA_VBMI2 void HighHistogramVbmi2(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  if (n < HighCounts::kMinInput) return HighHistogramPortable(data, n, hist);
  HighCounts counts;
  alignas(64) std::uint8_t stage[kStage + 64];
  while (n > 0) {
    const std::size_t len = n < HighCounts::kChunk ? n : HighCounts::kChunk;
    std::size_t fill = 0;
    auto block = [&](__m512i v, const std::uint8_t* p) VESMIRA_VBMI2 {
      const __mmask64 high = _mm512_movepi8_mask(v);
      if (high == 0) return;
      if (high == ~std::uint64_t{0}) {
        const __m512i first = _mm512_set1_epi8(static_cast<char>(*p));
        if (_mm512_cmpneq_epi8_mask(v, first) == 0) {
          counts.AddRun(*p, 64);
          return;
        }
        _mm512_storeu_si512(stage + fill, v);
        fill += 64;
      } else {
        // A full store of the packed register: the buffer keeps 64 bytes spare.
        _mm512_storeu_si512(stage + fill, _mm512_maskz_compress_epi8(high, v));
        fill += static_cast<std::size_t>(_mm_popcnt_u64(high));
      }
      if (fill > kStage) {
        counts.AddBytes(stage, fill);
        fill = 0;
      }
    };
    std::size_t i = 0;
    for (; i + 64 <= len; i += 64) block(_mm512_loadu_si512(data + i), data + i);
    if (i < len) {
      // Bytes past the end load as zero, which is no high byte.
      const __mmask64 tail = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(len - i));
      block(_mm512_maskz_loadu_epi8(tail, data + i), data + i);
    }
    counts.AddBytes(stage, fill);
    counts.FoldInto(hist);
    data += len;
    n -= len;
  }
}

}  // namespace vesmira::kernels

#endif  // VESMIRA_X86_KERNELS
