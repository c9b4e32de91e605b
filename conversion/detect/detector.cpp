// The detector's pass: what it counts, chunk by chunk, at the speed of reading.
#include "conversion/detect/detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>

#include "conversion/base/processor.h"
#include "conversion/detect/detect_counts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Twice the bytes per instruction where the processor has AVX2, chosen when
// the program runs; the build itself stays at the baseline.
#include "conversion/base/simd_x86.h"

namespace vesmira {

// One table a thread is kept for the next detection, cleared where it was
// used: file after small file, a fresh one would cost a page fault for each
// of its pages that a file touches.
struct SpareTable {
  PairTable* table = nullptr;
  ~SpareTable() { std::free(table); }
};
thread_local SpareTable g_spare;

std::unique_ptr<PairTable, FreeTable> NewPairTable() {
  PairTable* t = std::exchange(g_spare.table, nullptr);
  if (t == nullptr) t = static_cast<PairTable*>(std::calloc(1, sizeof(PairTable)));
  if (t == nullptr) throw std::bad_alloc();
  return std::unique_ptr<PairTable, FreeTable>(t);
}

DetectCounts::~DetectCounts() {
  if (g_spare.table != nullptr || !table) return;
  for (std::size_t t = 0; t < touched_count; ++t) pairs[touched[t]] = 0;
  g_spare.table = table.release();
}

inline void DetectCounts::Utf8(std::uint8_t b, std::uint64_t pos) {
  if (need > 0) {
    if (pos == last_high + 1 && b >= lo && b <= hi) {
      lo = 0x80;
      hi = 0xBF;
      last_high = pos;
      if (--need == 0) ++utf8_valid;
      return;
    }
    ++utf8_invalid;  // cut short by ASCII or by a byte that cannot follow
    need = 0;
    lo = 0x80;
    hi = 0xBF;
  }
  last_high = pos;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++utf8_invalid;
  }
  // Damaged UTF-8 holds few invalid sequences among many valid ones; an 8-bit
  // file soon holds thousands, and from then on costs no more checks.
  if (utf8_invalid > 4096 && utf8_invalid * 64 > utf8_valid) utf8_ruled_out = true;
}

// Byte k of the block p[0..n) is a high byte.
inline void DetectCounts::High(const std::uint8_t* p, std::size_t k, std::size_t n, bool utf8) {
  const std::uint8_t b = p[k];
  Pair(k > 0 ? p[k - 1] : last, b);
  ++high[b - 0x80];
  ++counted;
  if (utf8 && !utf8_ruled_out) Utf8(b, total + k);
  if (k + 1 < n) {
    if (p[k + 1] < 0x80) Pair(b, p[k + 1]);
  } else {
    last_waits = true;
  }
}

namespace detect_internal {

inline ByteMasks Masks64PortableInline(const std::uint8_t* p) {
  ByteMasks m;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t b = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (b >= 0x80) m.high |= bit;
    if (b == 0) m.nul |= bit;
    const bool text = (b >= 0x09 && b <= 0x0D) || b == 0x1A;  // tabs, line ends, form feed, DOS end
    if ((b < 0x20 && !text) || b == 0x7F) m.control |= bit;
  }
  return m;
}

// The bytes of `suspects` that the vector tests could not clear: NULs and
// controls marked exactly (tabs, line ends, form feed and the DOS end are text).
inline void SortSuspects(const std::uint8_t* p, std::uint64_t suspects, ByteMasks& m) {
  for (; suspects != 0; suspects &= suspects - 1) {
    const int k = __builtin_ctzll(suspects);
    const std::uint8_t b = p[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (b == 0) m.nul |= bit;
    if (!((b >= 0x09 && b <= 0x0D) || b == 0x1A)) m.control |= bit;
  }
}

inline ByteMasks Masks64Inline(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), space = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  std::uint64_t high = 0, printable = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const int shift = 16 * i;
    // 1. high: the sign bit of each byte.
    high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << shift;
    // 2. printable: v + 1 > 0x20 as signed bytes holds for 0x20..0x7E only
    //    (0x7F + 1 and 0x80..0xFF + 1 are negative, 0xFF + 1 is 0).
    //    Tabs and line ends count as printable here: they are text.
    const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                       _mm_cmpeq_epi8(v, cr));
    const __m128i ok = _mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(v, one), space), white);
    printable |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(ok))) << shift;
  }
  ByteMasks m;
  m.high = high;
  // 3. the rest are ASCII controls, rare in text: sorted one by one.
  SortSuspects(p, ~(high | printable), m);
  return m;
#else
  return Masks64PortableInline(p);
#endif
}

#ifdef VESMIRA_X86_KERNELS
// Nonzero where a byte may be a control or NUL: 0x00..0x1F but tab, line feed
// and carriage return, and 0x7F. Two nibble lookups are cheaper than the
// range and equality tests; the few bytes it lets through (0x0B, 0x0C, 0x1A)
// are sorted exactly afterwards.
VESMIRA_AVX2 inline __m256i MaybeControl(__m256i v) {
  // Bit 1: first row (0x0_), bit 2: second row (0x1_), bit 4: 0x7_.
  const __m256i by_high = simd::Table16(1, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i by_low = simd::Table16(3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 7);
  return simd::ByNibbles(v, by_high, by_low);
}

// The same masks as Masks64Inline, 32 bytes at a time.
VESMIRA_AVX2 inline ByteMasks Masks64Avx2(const std::uint8_t* p) {
  // Written out for both halves: the compiler keeps a loop here otherwise.
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i text0 = _mm256_cmpeq_epi8(MaybeControl(v0), zero);
  const __m256i text1 = _mm256_cmpeq_epi8(MaybeControl(v1), zero);
  const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v0)) |
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v1))) << 32;
  const std::uint64_t text = static_cast<std::uint32_t>(_mm256_movemask_epi8(text0)) |
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(text1))) << 32;
  ByteMasks m;
  m.high = high;
  SortSuspects(p, ~text, m);
  return m;
}

// True when the 64 bytes hold no control and no NUL: all a chunk not sampled needs.
VESMIRA_AVX2 inline bool TextOnly64Avx2(const std::uint8_t* p) {
  const __m256i maybe = _mm256_or_si256(MaybeControl(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                        MaybeControl(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
  return _mm256_testz_si256(maybe, maybe);
}

// The same for 256 bytes, with one test at the end. A 0x0B, 0x0C or 0x1A
// makes it false, and the chunks are then looked at one by one.
VESMIRA_AVX2 inline bool TextOnly256Avx2(const std::uint8_t* p) {
  __m256i maybe = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    maybe = _mm256_or_si256(maybe, MaybeControl(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k))));
  }
  return _mm256_testz_si256(maybe, maybe);
}

VESMIRA_AVX2 ByteMasks Masks64Avx2Call(const std::uint8_t* p) { return Masks64Avx2(p); }
#endif

ByteMasks Masks64InlineCall(const std::uint8_t* p) { return Masks64Inline(p); }
ByteMasks Masks64Portable(const std::uint8_t* p) { return Masks64PortableInline(p); }

}  // namespace detect_internal

constexpr std::uint64_t kCountAll = 1 << 18;

// The whole 64-byte chunks of a block; returns where the rest starts.
template <bool kAvx2>
inline detect_internal::ByteMasks MasksT(const std::uint8_t* p) {
  if constexpr (kAvx2) {
#ifdef VESMIRA_X86_KERNELS
    return detect_internal::Masks64Avx2(p);
#endif
  }
  return detect_internal::Masks64Inline(p);
}

template <bool kAvx2>
inline bool TextOnlyT(const std::uint8_t* p) {
  if constexpr (kAvx2) {
#ifdef VESMIRA_X86_KERNELS
    return detect_internal::TextOnly64Avx2(p);
#endif
  }
  const detect_internal::ByteMasks m = detect_internal::Masks64Inline(p);
  return (m.control | m.nul) == 0;
}

inline std::uint64_t Count(std::uint64_t bits) { return static_cast<std::uint64_t>(__builtin_popcountll(bits)); }

// `at`: the input offset of the chunk's first byte. A unit cut by the chunk's
// edge is not looked at for controls.
inline void CountNuls(DetectCounts& c, const detect_internal::ByteMasks& m, std::uint64_t at) {
  const std::uint64_t even = at & 1 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
  c.nuls_even += Count(m.nul & even);
  c.nuls_odd += Count(m.nul & ~even);
  c.bad_be += Count((m.nul & even) << 1 & m.control);
  c.bad_le += Count((m.nul & ~even) >> 1 & m.control);
}

// `len`: the bytes of the chunk in use. A chunk that starts at an odd offset
// (blocks of odd sizes, from a pipe say) completes the unit that the chunk
// before it ended: it counts as it would in one piece.
inline void CountControls(DetectCounts& c, const detect_internal::ByteMasks& m, std::uint64_t at, unsigned len = 64) {
  if ((m.control | m.nul) == 0) return;  // rare in text; the count is a library call without POPCNT
  c.controls += Count(m.control);
  c.nuls += Count(m.nul);
  if (m.nul != 0) CountNuls(c, m, at);
  if ((at & 1) != 0 && c.edge_at == at - 1) {
    if (c.edge_nul && (m.control & 1) != 0) ++c.bad_be;
    if (c.edge_control && (m.nul & 1) != 0) ++c.bad_le;
  }
  const std::uint64_t last = std::uint64_t{1} << (len - 1);
  if (((at + len - 1) & 1) == 0 && ((m.control | m.nul) & last) != 0) {
    c.edge_at = at + len - 1;
    c.edge_nul = (m.nul & last) != 0;
    c.edge_control = (m.control & last) != 0;
  }
}

// The whole 64-byte chunks of a block; returns where the rest starts.
template <bool kAvx2>
inline std::size_t ScanChunksT(DetectCounts& c, const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n && c.counted < kCountAll; i += 64) {
    const detect_internal::ByteMasks m = MasksT<kAvx2>(p + i);
    CountControls(c, m, c.total + i);
    for (std::uint64_t h = m.high; h != 0; h &= h - 1)
      c.High(p, i + static_cast<std::size_t>(__builtin_ctzll(h)), n);
  }
  // A quarter million high bytes settle the statistics, UTF-8 included; from
  // then on every 64th chunk is enough, and the others are only looked at for
  // controls: the pass runs near the speed of reading.
  std::uint64_t chunks = c.chunks;
  for (; i + 64 <= n; i += 64) {
    if constexpr (kAvx2) {
#ifdef VESMIRA_X86_KERNELS
      // Four chunks at once where none of them is sampled.
      while ((chunks & 63) < 59 && i + 256 <= n && detect_internal::TextOnly256Avx2(p + i)) {
        chunks += 4;
        i += 256;
      }
      if (i + 64 > n) break;
#endif
    }
    if ((++chunks & 63) != 0) {
      if (!TextOnlyT<kAvx2>(p + i)) CountControls(c, MasksT<kAvx2>(p + i), c.total + i);
      continue;
    }
    const detect_internal::ByteMasks m = MasksT<kAvx2>(p + i);
    CountControls(c, m, c.total + i);
    // A UTF-8 sequence cut by the chunk's start is not held against the
    // file: the check starts afresh after it.
    c.need = 0;
    std::size_t fresh = i;
    while (fresh < i + 3 && p[fresh] >= 0x80 && p[fresh] < 0xC0) ++fresh;
    for (std::uint64_t h = m.high; h != 0; h &= h - 1) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctzll(h));
      c.High(p, k, n, k >= fresh);
    }
  }
  c.chunks = chunks;
  return i;
}

namespace {

#ifdef VESMIRA_X86_KERNELS
// Flattened, so that the AVX2 masks are inlined where the target allows them;
// never inlined itself: Clang would pull its AVX2 code into the baseline
// caller and fail.
[[gnu::flatten, gnu::noinline]] VESMIRA_AVX2 std::size_t ScanChunksAvx2(DetectCounts& c, const std::uint8_t* p, std::size_t n) {
  return ScanChunksT<true>(c, p, n);
}
#endif

[[gnu::flatten]] std::size_t ScanChunksPortable(DetectCounts& c, const std::uint8_t* p, std::size_t n) {
  return ScanChunksT<false>(c, p, n);
}

using detect_internal::ScanKernel;

const KernelEntry<ScanKernel> kScanKernels[] = {
#ifdef VESMIRA_X86_KERNELS
    {"avx2", "avx2", processor::HasAvx2, {ScanChunksAvx2, detect_internal::Masks64Avx2Call}},
#endif
    {"portable", "portable", processor::Always, {ScanChunksPortable, detect_internal::Masks64InlineCall}},
};

const ScanKernel& ActiveScan() {
  static const ScanKernel& chosen = ChooseKernel(detect_internal::ScanKernels()).fn;
  return chosen;
}

}  // namespace

std::span<const KernelEntry<ScanKernel>> detect_internal::ScanKernels() { return kScanKernels; }
detect_internal::ByteMasks detect_internal::Masks64(const std::uint8_t* p) { return ActiveScan().masks(p); }

Detector::Detector() : counts_(std::make_unique<DetectCounts>()), scan_(ActiveScan().scan) {}
Detector::Detector(std::string_view family)
    : counts_(std::make_unique<DetectCounts>()), scan_(ChooseKernel(detect_internal::ScanKernels(), family).fn.scan) {}
Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

void Detector::Feed(const std::uint8_t* p, std::size_t n) {
  if (n == 0) return;
  if (!counts_) counts_ = std::make_unique<DetectCounts>();  // moved from
  DetectCounts& c = *counts_;
  if (c.total < DetectCounts::kShort)
    std::memcpy(c.start + c.total, p, std::min<std::size_t>(n, DetectCounts::kShort - c.total));
  while (c.head_len < sizeof c.head && c.head_len < c.total + n) {
    c.head[c.head_len] = p[c.head_len - c.total];
    ++c.head_len;
  }
  if (c.last_waits) {
    if (p[0] < 0x80) c.Pair(c.last, p[0]);
    c.last_waits = false;
  }
  std::size_t i = scan_(c, p, n);
  if (i < n) {
    std::uint8_t tail[64] = {};
    std::memcpy(tail, p + i, n - i);
    const detect_internal::ByteMasks m = detect_internal::Masks64PortableInline(tail);
    const std::uint64_t used = (std::uint64_t{1} << (n - i)) - 1;  // n - i < 64
    CountControls(c, {m.high & used, m.nul & used, m.control & used}, c.total + i, static_cast<unsigned>(n - i));
    for (std::uint64_t h = m.high & used; h != 0; h &= h - 1)
      c.High(p, i + static_cast<std::size_t>(__builtin_ctzll(h)), n);
  }
  c.last = p[n - 1];
  c.total += n;
}

}  // namespace vesmira
