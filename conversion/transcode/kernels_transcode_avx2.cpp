// AVX2 transcoding kernels, 32 bytes a step. Each works on the common case
// of Lithuanian text (ASCII, letters of two UTF-8 bytes, and now and then a
// quote, dash or euro sign of three) and hands anything else to the portable
// kernel, which finishes or stops exactly.
// Every function carries its own target: the rest of the program builds for
// the baseline processor.
#include "conversion/transcode/transcode_kernels.h"

#ifdef VESMIRA_X86_KERNELS

#include <cstring>

#include "conversion/base/simd_x86.h"

namespace vesmira::transcode::avx2 {

using simd::HighTable;
using simd::LoadHighTable;
using simd::LookupHigh;
using simd::LookupHigh2;
using simd::StoreCompressed;
using simd::StoreExpanded;
using simd::Table16;

// 1. t = fast[v] by the high-byte lookup (eight pshufb).
// 2. Bytes below 0x80 stay, high bytes take t.
// 3. A high byte whose t lacks the sign bit is slow: stop right there.
VESMIRA_AVX2 std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const HighTable to = LoadHighTable(m.fast_rows);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
      continue;
    }
    const __m256i t = LookupHigh(to, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(v, t, v));
    const unsigned slow = high & ~static_cast<unsigned>(_mm256_movemask_epi8(t));
    if (slow) return i + static_cast<std::size_t>(__builtin_ctz(slow));
  }
  return i + portable::Map8(m, in + i, n - i, out + i);
}

// 1. lead[v], trail[v] by the high-byte lookup; lead 0 for a byte that is
//    not two UTF-8 bytes (three, or undefined: step 3).
// 2. ASCII keeps v as its "lead" and no trail: expand eight bytes at a time,
//    [l0..l7 | t0..t7] -> l0 (t0) l1 (t1) ... by the high-byte mask.
VESMIRA_AVX2 std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n,
                                std::uint8_t* out, std::size_t* written) {
  const HighTable leads = LoadHighTable(m.lead_rows);
  const HighTable trails = LoadHighTable(m.trail_rows);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t w = 0, i = 0;
  while (i + 32 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), v);
      w += 32;
      i += 32;
      continue;
    }
    __m256i l, t;
    LookupHigh2(leads, trails, v, &l, &t);
    const auto two = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(l, zero), v)));
    const std::size_t w0 = w;
    const __m256i lead_v = _mm256_blendv_epi8(v, l, v);
    const __m256i g02 = _mm256_unpacklo_epi64(lead_v, t);  // bytes 0-7 | 16-23
    const __m256i g13 = _mm256_unpackhi_epi64(lead_v, t);  // bytes 8-15 | 24-31
    w += StoreExpanded(_mm256_castsi256_si128(g02), high & 0xFF, out + w);
    w += StoreExpanded(_mm256_castsi256_si128(g13), (high >> 8) & 0xFF, out + w);
    w += StoreExpanded(_mm256_extracti128_si256(g02, 1), (high >> 16) & 0xFF, out + w);
    w += StoreExpanded(_mm256_extracti128_si256(g13, 1), high >> 24, out + w);
    if (two == high) {
      i += 32;
      continue;
    }
    // 3. At the first byte of three UTF-8 bytes (or undefined) only the bytes
    //    before it count; it goes through the table, the next step starts after it.
    const unsigned p = static_cast<unsigned>(__builtin_ctz(two ^ high));
    w = w0 + p + static_cast<std::size_t>(_mm_popcnt_u32(high & ((1u << p) - 1)));
    i += p;
    const std::uint8_t b = in[i];
    if (m.len[b] == 0) break;
    std::memcpy(out + w, &m.seq[b], 4);
    w += m.len[b];
    ++i;
  }
  if (i + 32 > n) {  // the tail
    std::size_t wr = 0;
    i += portable::ToUtf8(m, in + i, n - i, out + w, &wr);
    w += wr;
  }
  *written = w;
  return i;
}

// 32-byte steps over ASCII, two-byte characters with lead C2..C5
// (U+0080..U+017F, where the Lithuanian letters are) and E2 80..9F xx
// (U+2000..U+27FF: quotes, dashes, euro, box drawing):
// 1. lead2 = v in C2..C5, lead3 = v == E2, cont = v in 80..BF. A character
//    cut by the step's end (E2 in place 30, a lead in 31) waits for the next
//    step: e = 30..32 bytes count.
// 2. The step is plain when the continuation bytes are exactly those the
//    counted leads want, each E2 has a second byte 80..9F, and no other high
//    byte is there.
// 3. x = (lead - C2) << 6 | (next & 3F) = code point - 0x80, 0..255;
//    out byte = two[x + 0x80] by two high-byte lookups (x < 128, x >= 128;
//    the first only in a step with a lead C2 or C3), 0 where the output has no byte (a character from U+0080 up never has a byte below 0x80).
// 4. Keep ASCII bytes and leads (now output bytes), drop continuation bytes;
//    then each E2 (rare) gets its byte from three[] written into its place.
VESMIRA_AVX2 std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                                  std::uint8_t* out, std::size_t* written) {
  const HighTable tlo = LoadHighTable(m.lo_rows);
  const HighTable thi = LoadHighTable(m.hi_rows);
  const __m256i c2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i e2 = _mm256_set1_epi8(static_cast<char>(0xE2));
  const __m256i three = _mm256_set1_epi8(3);
  const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i x80 = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i x3f = _mm256_set1_epi8(0x3F);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t w = 0, i = 0;
  while (i + 33 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), v);
      w += 32;
      i += 32;
      continue;
    }
    const __m256i d = _mm256_sub_epi8(v, c2);
    const __m256i is_lead2 = _mm256_cmpeq_epi8(_mm256_max_epu8(d, three), three);
    const auto lead2 = static_cast<unsigned>(_mm256_movemask_epi8(is_lead2));
    const auto lead3 = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, e2)));
    const auto cont = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, c0), x80)));
    const auto second_low =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, e0), x80)));
    const unsigned lead = lead2 | lead3;
    const unsigned e = ((lead3 >> 30) & 1) ? 30 : (lead >> 31) ? 31 : 32;
    const unsigned in_step = e == 32 ? ~0u : (1u << e) - 1;
    const unsigned want = ((lead & in_step) << 1) | ((lead3 & in_step) << 2);
    bool plain = ((lead | cont) & in_step) == (high & in_step) && (cont & in_step) == want &&
                 (((lead3 & in_step) << 1) & ~second_low) == 0;
    __m256i r = zero;
    if (plain) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1));
      const __m256i x = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(d, 6), c0), _mm256_and_si256(next, x3f));
      // Lithuanian letters are all U+0100 and up: the lower half is looked up only when needed.
      if ((static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(x, is_lead2))) & in_step) == 0) {
        r = LookupHigh(thi, _mm256_or_si256(x, x80));
      } else {
        __m256i r_lo, r_hi;
        LookupHigh2(tlo, thi, _mm256_or_si256(x, x80), &r_lo, &r_hi);
        r = _mm256_blendv_epi8(r_lo, r_hi, x);
      }
      const auto unheld = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(r, zero), is_lead2)));
      plain = (unheld & in_step) == 0;
      for (unsigned l3 = lead3 & in_step; plain && l3; l3 &= l3 - 1) {
        const unsigned p = static_cast<unsigned>(__builtin_ctz(l3));
        plain = m.three[((in[i + p + 1] & 0x1Fu) << 6) | (in[i + p + 2] & 0x3Fu)] != 0;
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
    const __m256i o = _mm256_blendv_epi8(v, r, is_lead2);
    const unsigned keep = ~cont & in_step;
    const std::size_t w0 = w;
    w += StoreCompressed(_mm256_castsi256_si128(o), keep & 0xFFFF, out + w);
    w += StoreCompressed(_mm256_extracti128_si256(o, 1), keep >> 16, out + w);
    for (unsigned l3 = lead3 & in_step; l3; l3 &= l3 - 1) {
      const unsigned p = static_cast<unsigned>(__builtin_ctz(l3));
      out[w0 + static_cast<std::size_t>(_mm_popcnt_u32(keep & ((1u << p) - 1)))] =
          m.three[((in[i + p + 1] & 0x1Fu) << 6) | (in[i + p + 2] & 0x3Fu)];
    }
    i += e;
  }
  std::size_t wr = 0;
  i += portable::FromUtf8(m, in + i, n - i, out + w, &wr);
  w += wr;
  *written = w;
  return i;
}

namespace {

// UTF-8 validation by three nibble lookups (Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte", 2021): each pair of
// neighbouring bytes is checked for the faults it can show; what needs the
// byte two or three back (a third or fourth byte) is checked by ranges.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                       kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                       kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// The bytes of `cur` shifted down by k, with the last k bytes of `prev` coming in.
template <int K>
VESMIRA_AVX2 inline __m256i Prev(__m256i cur, __m256i prev) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 16 - K);
}

// The first character start in [i - 3, i]: every character that reaches
// past i starts there, and all before it were checked.
inline std::size_t Boundary(const std::uint8_t* in, std::size_t i) {
  std::size_t j = i < 3 ? 0 : i - 3;
  while (j < i && (in[j] & 0xC0) == 0x80) ++j;
  return j;
}

}  // namespace

VESMIRA_AVX2 std::size_t ValidateUtf8(const std::uint8_t* in, std::size_t n) {
  const __m256i t1 = Table16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                             kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                             kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m256i t2 = Table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                             kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000);
  const std::uint8_t cont_a = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  const std::uint8_t cont_b = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  const std::uint8_t cont_c = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m256i t3 = Table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                             cont_a, cont_b, cont_c, cont_c, kTooShort, kTooShort, kTooShort, kTooShort);
  const __m256i nib = _mm256_set1_epi8(0x0F);
  // Saturating subtraction leaves the sign bit set only for E0 and up (F0 and up).
  const __m256i third_min = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i fourth_min = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
  // Bytes that start a sequence which the next step must finish, in the last three places.
  const __m256i incomplete_max = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  __m256i prev = _mm256_setzero_si256();
  __m256i prev_incomplete = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i error;
    if (_mm256_movemask_epi8(v) == 0) {
      error = prev_incomplete;
    } else {
      const __m256i p1 = Prev<1>(v, prev);
      const __m256i b1h = _mm256_shuffle_epi8(t1, _mm256_and_si256(_mm256_srli_epi16(p1, 4), nib));
      const __m256i b1l = _mm256_shuffle_epi8(t2, _mm256_and_si256(p1, nib));
      const __m256i b2h = _mm256_shuffle_epi8(t3, _mm256_and_si256(_mm256_srli_epi16(v, 4), nib));
      const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
      const __m256i p2 = Prev<2>(v, prev);
      const __m256i p3 = Prev<3>(v, prev);
      const __m256i must23 = _mm256_or_si256(_mm256_subs_epu8(p2, third_min), _mm256_subs_epu8(p3, fourth_min));
      const __m256i must23_80 = _mm256_and_si256(must23, _mm256_set1_epi8(static_cast<char>(0x80)));
      error = _mm256_xor_si256(must23_80, special);
    }
    if (!_mm256_testz_si256(error, error)) break;
    prev_incomplete = _mm256_subs_epu8(v, incomplete_max);
    prev = v;
  }
  // A fault in this step (or a character cut at its start), or the tail:
  // the portable kernel finds the exact place from the last character start.
  const std::size_t from = Boundary(in, i);
  return from + portable::ValidateUtf8(in + from, n - from);
}

VESMIRA_AVX2 std::size_t CountLines(const std::uint8_t* in, std::size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n');
  std::size_t count = 0, i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    count += static_cast<std::size_t>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))));
  }
  return count + portable::CountLines(in + i, n - i);
}

}  // namespace vesmira::transcode::avx2

#endif
