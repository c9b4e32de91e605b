// AVX-512 (VBMI, VBMI2) transcoding kernels. The family takes the AVX2
// kernels where it has none of its own (UTF-8 validation, line counts).
#include "conversion/transcode/transcode_kernels.h"

#ifdef VESMIRA_X86_KERNELS

#include <array>
#include <cstring>

#include "conversion/base/simd_x86.h"

namespace vesmira::transcode::avx512 {

// 1. h = the high bytes (sign bit), as a mask.
// 2. t = fast[0x80 + (v & 7F)] for high bytes, v for the rest: one two-table
//    permute (vpermi2b reads seven index bits over 128 entries) merging
//    under h. No branch for ASCII steps: on real text it mispredicts.
// 3. A high byte whose t lacks the sign bit is slow: stop right there.
// Plain loads and stores in the loop (masked stores are slow on some
// processors); the tail goes the same way under a mask.
VESMIRA_VBMI std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const __m512i fast_a = _mm512_loadu_si512(m.fast.data() + 128);
  const __m512i fast_b = _mm512_loadu_si512(m.fast.data() + 192);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __m512i t = _mm512_mask2_permutex2var_epi8(fast_a, v, high, fast_b);
    _mm512_storeu_si512(out + i, t);
    const __mmask64 slow = high & ~_mm512_movepi8_mask(t);
    if (slow) return i + static_cast<std::size_t>(__builtin_ctzll(slow));
  }
  if (i < n) {
    const __mmask64 tail = _bzhi_u64(~0ull, static_cast<unsigned>(n - i));
    const __m512i v = _mm512_maskz_loadu_epi8(tail, in + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __m512i t = _mm512_mask2_permutex2var_epi8(fast_a, v, high, fast_b);
    _mm512_mask_storeu_epi8(out + i, tail, t);
    const __mmask64 slow = high & ~_mm512_movepi8_mask(t);
    if (slow) return i + static_cast<std::size_t>(__builtin_ctzll(slow));
  }
  return n;
}

// 32 input bytes a step (in the low half of a 512-bit register):
// 1. l = lead2[v & 7F], t = trail2[v & 7F] by two-table permutes; lead 0
//    for a high byte of three UTF-8 bytes, or undefined (step 4).
// 2. ASCII keeps v as its lead. Pairs by byte permutes with idx[j] = j / 2:
//    p = [l0 t0 l1 t1 ... l31 t31].
// 3. Keep every lead and the trails of high bytes:
//    keep = 0x5555... | pdep(high, 0xAAAA...); compress p by keep.
// 4. A step holding a byte of three UTF-8 bytes (quotes, dashes, the euro:
//    common in real text) goes 16 bytes at a time instead, each byte spread
//    over four places: its first, second and third byte by three lookups,
//    the places past its length compressed away.
// 5. An undefined byte stops the kernel; the bytes before it count.
namespace {

// j / 2, j / 4 and j % 4 for each of 64 places.
template <int kDiv, bool kRemainder>
constexpr std::array<std::uint8_t, 64> Places() {
  std::array<std::uint8_t, 64> a{};
  for (int j = 0; j < 64; ++j) a[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(kRemainder ? j % kDiv : j / kDiv);
  return a;
}
alignas(64) constexpr std::array<std::uint8_t, 64> kHalf = Places<2, false>();
alignas(64) constexpr std::array<std::uint8_t, 64> kQuarter = Places<4, false>();
alignas(64) constexpr std::array<std::uint8_t, 64> kPlace = Places<4, true>();

struct Spread {
  __m512i b1a, b1b, b2a, b2b, b3a, b3b, len_a, len_b, idx, pos;
};

// Converts in[0..16) unless an undefined byte is there; returns the bytes of
// input taken (16, or the place of that byte) and adds what it wrote to *w.
VESMIRA_VBMI2 inline unsigned SpreadStep(const Spread& s, const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t* w) {
  constexpr __mmask64 kSecond = 0x2222222222222222ull, kThird = 0x4444444444444444ull;
  constexpr __mmask64 kFirst = 0x1111111111111111ull;
  // (the masked form: the plain one warns of an unset source in GCC 12)
  const __m512i x = _mm512_maskz_permutexvar_epi8(~0ull, s.idx, _mm512_maskz_loadu_epi8(0xFFFF, in));
  const __mmask64 high = _mm512_movepi8_mask(x);
  __m512i r = _mm512_mask_blend_epi8(high, x, _mm512_permutex2var_epi8(s.b1a, x, s.b1b));
  r = _mm512_mask_mov_epi8(r, kSecond, _mm512_permutex2var_epi8(s.b2a, x, s.b2b));
  r = _mm512_mask_mov_epi8(r, kThird, _mm512_permutex2var_epi8(s.b3a, x, s.b3b));
  const __m512i len = _mm512_mask_blend_epi8(high, _mm512_set1_epi8(1), _mm512_permutex2var_epi8(s.len_a, x, s.len_b));
  __mmask64 keep = _mm512_cmplt_epu8_mask(s.pos, len);
  const __mmask64 undefined = _mm512_mask_testn_epi8_mask(kFirst & high, len, len);
  unsigned taken = 16;
  if (undefined != 0) {
    taken = static_cast<unsigned>(__builtin_ctzll(undefined)) / 4;
    keep &= _bzhi_u64(~0ull, 4 * taken);
  }
  _mm512_storeu_si512(out + *w, _mm512_maskz_compress_epi8(keep, r));
  *w += static_cast<std::size_t>(_mm_popcnt_u64(keep));
  return taken;
}

}  // namespace

VESMIRA_VBMI2 std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n,
                                std::uint8_t* out, std::size_t* written) {
  const __m512i lead_a = _mm512_loadu_si512(m.lead2.data());
  const __m512i lead_b = _mm512_loadu_si512(m.lead2.data() + 64);
  const __m512i trail_a = _mm512_loadu_si512(m.trail2.data());
  const __m512i trail_b = _mm512_loadu_si512(m.trail2.data() + 64);
  const __m512i idx = _mm512_load_si512(kHalf.data());
  const Spread spread{_mm512_loadu_si512(m.byte1.data()),    _mm512_loadu_si512(m.byte1.data() + 64),
                      _mm512_loadu_si512(m.byte2.data()),    _mm512_loadu_si512(m.byte2.data() + 64),
                      _mm512_loadu_si512(m.byte3.data()),    _mm512_loadu_si512(m.byte3.data() + 64),
                      _mm512_loadu_si512(m.len_high.data()), _mm512_loadu_si512(m.len_high.data() + 64),
                      _mm512_load_si512(kQuarter.data()),    _mm512_load_si512(kPlace.data())};
  constexpr __mmask64 kLow32 = 0xFFFFFFFFull;
  std::size_t w = 0, i = 0;
  while (i + 32 <= n) {
    const __m512i v = _mm512_maskz_loadu_epi8(kLow32, in + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    if (high == 0) {  // (a plain store: masked stores are slow on some processors)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
      w += 32;
      i += 32;
      continue;
    }
    const __m512i l = _mm512_permutex2var_epi8(lead_a, v, lead_b);
    const __mmask64 odd = _mm512_testn_epi8_mask(l, l) & high & kLow32;
    if (odd != 0) {
      const unsigned k = SpreadStep(spread, in + i, out, &w);
      i += k;
      if (k < 16) break;
      continue;
    }
    const __m512i t = _mm512_permutex2var_epi8(trail_a, v, trail_b);
    const __m512i lead = _mm512_mask_blend_epi8(high, v, l);
    const __m512i pairs = _mm512_mask_permutexvar_epi8(_mm512_maskz_permutexvar_epi8(~0ull, idx, lead), 0xAAAAAAAAAAAAAAAAull, idx, t);
    const __mmask64 keep = 0x5555555555555555ull | _pdep_u64(high, 0xAAAAAAAAAAAAAAAAull);
    _mm512_storeu_si512(out + w, _mm512_maskz_compress_epi8(keep, pairs));
    w += 32 + static_cast<std::size_t>(_mm_popcnt_u64(high));
    i += 32;
  }
  if (i + 32 > n) {  // the tail
    std::size_t wr = 0;
    i += portable::ToUtf8(m, in + i, n - i, out + w, &wr);
    w += wr;
  }
  *written = w;
  return i;
}

// 64 bytes a step:
// 1. lead2 = v in C2..C5 (U+0080..U+017F, the Lithuanian letters), lead3 =
//    v == E2 (U+2000..U+3FFF), cont = v in 80..BF. A character cut by the
//    step's end (E2 in place 62, a lead in 63) waits: e = 62..64 bytes count.
// 2. The step is plain when the continuation bytes are exactly those the
//    leads want, the second byte of each E2 is 80..9F (U+2000..U+27FF), and
//    no other high byte is there.
// 3. x = (lead - C2) << 6 | (next & 3F), out = two_bytes[x] by two
//    two-table permutes; each E2 (rare) gets three[] by a scalar lookup
//    written into its place.
// 4. Compress away the continuation bytes.
VESMIRA_VBMI2 std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                                  std::uint8_t* out, std::size_t* written) {
  const __m512i lo_a = _mm512_loadu_si512(m.two_bytes.data());
  const __m512i lo_b = _mm512_loadu_si512(m.two_bytes.data() + 64);
  const __m512i hi_a = _mm512_loadu_si512(m.two_bytes.data() + 128);
  const __m512i hi_b = _mm512_loadu_si512(m.two_bytes.data() + 192);
  const __m512i c2 = _mm512_set1_epi8(static_cast<char>(0xC2));
  const __m512i e2 = _mm512_set1_epi8(static_cast<char>(0xE2));
  const __m512i three = _mm512_set1_epi8(3);
  const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i e0 = _mm512_set1_epi8(static_cast<char>(0xE0));
  const __m512i x80 = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i x3f = _mm512_set1_epi8(0x3F);
  std::size_t w = 0, i = 0;
  while (i + 64 <= n) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    if (high == 0) {
      _mm512_storeu_si512(out + w, v);
      w += 64;
      i += 64;
      continue;
    }
    const __m512i d = _mm512_sub_epi8(v, c2);
    const __mmask64 lead2 = _mm512_cmple_epu8_mask(d, three);
    const __mmask64 lead3 = _mm512_cmpeq_epi8_mask(v, e2);
    const __mmask64 cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, c0), x80);
    const __mmask64 second_low = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, e0), x80);  // 80..9F
    const std::uint64_t lead = lead2 | lead3;
    const unsigned e = ((lead3 >> 62) & 1) ? 62 : (lead >> 63) ? 63 : 64;
    const std::uint64_t in_step = e == 64 ? ~0ull : (1ull << e) - 1;
    // The continuation bytes the counted leads want, which must all be counted too.
    const std::uint64_t want = ((lead & in_step) << 1) | ((lead3 & in_step) << 2);
    bool plain = ((lead | cont) & in_step) == (high & in_step) && (cont & in_step) == want &&
                 ((lead3 & in_step) << 1 & ~second_low) == 0;
    __m512i o = v;
    if (plain) {
      // Place 63 is never a counted lead of two bytes, so its next byte is not read.
      const __m512i next = _mm512_maskz_loadu_epi8(~0ull >> 1, in + i + 1);
      const __m512i x = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(d, 6), c0), _mm512_and_si512(next, x3f));
      const __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), _mm512_permutex2var_epi8(lo_a, x, lo_b),
                                               _mm512_permutex2var_epi8(hi_a, x, hi_b));
      plain = (_mm512_testn_epi8_mask(r, r) & lead2 & in_step) == 0;
      o = _mm512_mask_blend_epi8(lead2, v, r);
      for (std::uint64_t l3 = lead3 & in_step; plain && l3; l3 &= l3 - 1) {
        const unsigned p = static_cast<unsigned>(__builtin_ctzll(l3));
        const std::uint8_t t = m.three[((in[i + p + 1] & 0x1Fu) << 6) | (in[i + p + 2] & 0x3Fu)];
        plain = t != 0;
        o = _mm512_mask_set1_epi8(o, 1ull << p, static_cast<char>(t));
      }
    }
    if (!plain) {  // a few bytes go portable, past the odd one out; it stops where it must
      std::size_t wr = 0;
      const std::size_t k = portable::FromUtf8(m, in + i, 16, out + w, &wr);
      w += wr;
      i += k;
      if (k == 0) break;
      continue;
    }
    const __mmask64 keep = ~cont & in_step;
    _mm512_storeu_si512(out + w, _mm512_maskz_compress_epi8(keep, o));
    w += static_cast<std::size_t>(_mm_popcnt_u64(keep));
    i += e;
  }
  std::size_t wr = 0;
  i += portable::FromUtf8(m, in + i, n - i, out + w, &wr);
  *written = w + wr;
  return i;
}

}  // namespace vesmira::transcode::avx512

#endif
