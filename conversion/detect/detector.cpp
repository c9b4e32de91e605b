#include "conversion/detect/detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>

#include "conversion/base/processor.h"
#include "conversion/detect/detector_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Twice the bytes per instruction where the processor has AVX2, chosen when
// the program runs; the build itself stays at the baseline.
#include "conversion/base/simd_x86.h"

namespace vesmira {

namespace dm = detect_model;

const detect_model::CharClass* detect_model::FindCharClass(char32_t cp) {
  const CharClass* end = kCharClasses + kCharClassCount;
  const CharClass* it =
      std::lower_bound(kCharClasses, end, cp, [](const CharClass& cc, char32_t v) { return cc.code_point < v; });
  return it != end && it->code_point == cp ? it : nullptr;
}

double detect_model::TrigramLogProb(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const auto key = [](const dm::Trigram& t, std::uint32_t v) { return t.key < v; };
  const std::uint32_t context = std::uint32_t{a} * dm::kSymbols + b;
  const std::uint32_t k = context * dm::kSymbols + c;
  // Where the pair model sets the chance rather than measures it, it stands alone.
  if (!dm::kTrigramMeasured[c]) return dm::kPairLogProb[b][c];
  const dm::Trigram* end = dm::kTrigrams + dm::kTrigramCount;
  const dm::Trigram* it = std::lower_bound(dm::kTrigrams, end, k, key);
  if (it != end && it->key == k) return it->log_prob;
  const dm::Trigram* cend = dm::kTrigramContexts + dm::kTrigramContextCount;
  const dm::Trigram* ct = std::lower_bound(dm::kTrigramContexts, cend, context, key);
  const double backoff = ct != cend && ct->key == context ? ct->log_prob : 0.0;
  return backoff + dm::kPairLogProb[b][c];
}

// Counts taken in the pass. Only bytes 0x80..0xFF and their neighbours are
// looked at: ASCII reads the same in every candidate.
// Taken zeroed from the system rather than cleared: a short file touches few
// of its pages, and clearing all 640 KiB cost more than reading a small file.
struct PairTable {
  std::uint64_t pairs[65536];    // (previous << 8) | next, one of them >= 0x80
  std::uint16_t touched[65536];  // pairs seen, in order, so Finish skips the rest
};
struct FreeTable {
  void operator()(PairTable* t) const { std::free(t); }
};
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

struct DetectCounts {
  DetectCounts() = default;
  DetectCounts(const DetectCounts&) = delete;
  DetectCounts& operator=(const DetectCounts&) = delete;
  ~DetectCounts() {
    if (g_spare.table != nullptr || !table) return;
    for (std::size_t t = 0; t < touched_count; ++t) pairs[touched[t]] = 0;
    g_spare.table = table.release();
  }

  std::unique_ptr<PairTable, FreeTable> table = NewPairTable();
  std::uint64_t* pairs = table->pairs;
  std::uint16_t* touched = table->touched;
  std::size_t touched_count = 0;
  std::array<std::uint64_t, 128> high{};  // each byte 0x80..0xFF
  std::uint64_t total = 0, controls = 0, nuls = 0;
  // UTF-16 without a mark: NULs by the parity of their offset, and units of a
  // NUL and a control (U+0000..U+001F but tabs and line ends), big-endian and
  // little-endian.
  std::uint64_t nuls_even = 0, nuls_odd = 0, bad_be = 0, bad_le = 0;
  // A NUL or control that ended a chunk at an even offset: the first half of a unit.
  std::uint64_t edge_at = ~std::uint64_t{0};
  bool edge_nul = false, edge_control = false;
  std::uint8_t head[4] = {};
  std::size_t head_len = 0;
  // A short input whole: its readings are scored letter by letter with trigrams.
  static constexpr std::size_t kShort = 4096;
  std::uint8_t start[kShort];
  std::uint8_t last = '\n';  // the byte before the next block; text starts at a line start
  bool last_waits = false;   // `last` is high and its pair with the next byte is not counted yet
  // UTF-8 form, checked at the high bytes only.
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  std::uint64_t last_high = 0;
  std::uint64_t utf8_valid = 0, utf8_invalid = 0;

  void Pair(std::uint8_t a, std::uint8_t b) {
    const std::uint16_t i = static_cast<std::uint16_t>(a << 8 | b);
    if (pairs[i]++ == 0) touched[touched_count++] = i;
  }
  bool utf8_ruled_out = false;
  std::uint64_t counted = 0;  // high bytes whose pairs were counted
  std::uint64_t chunks = 0;   // 64-byte chunks past the first quarter million high bytes

  inline void Utf8(std::uint8_t b, std::uint64_t pos);
  inline void High(const std::uint8_t* p, std::size_t k, std::size_t n, bool utf8 = true);
};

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

std::string_view CharsetFamily(Charset c) {
  switch (c) {
    case Charset::kCp772:
    case Charset::kCp774:
    case Charset::kCp775:
      return "CP772/CP774/CP775";
    case Charset::kCp771:
    case Charset::kCp773:
      return "CP771/CP773";
    case Charset::kWindows1257:
    case Charset::kIso8859_13:
      return "WINDOWS-1257/ISO-8859-13";
    default:
      return {};
  }
}

namespace {

// The 8-bit candidates, the most common first: where two read a file alike,
// the earlier one is named.
constexpr std::array<Charset, 10> kCandidates = {
    Charset::kWindows1257, Charset::kCp775,  Charset::kIso8859_13, Charset::kIso8859_4,
    Charset::kCp771,       Charset::kCp770,  Charset::kCp772,      Charset::kCp774,
    Charset::kCp773,       Charset::kIso8859_10};
// ln of how much more often we meet each, so that weak evidence leans to the common ones.
constexpr std::array<double, 10> kPrior = {0.0, -0.2, -0.5, -0.7, -0.5, -0.5, -0.7, -0.7, -0.7, -1.0};
constexpr std::size_t kN = kCandidates.size();

// Symbol and case of every byte in each candidate.
struct ByteClasses {
  std::array<std::array<std::uint8_t, 256>, kN> symbol{}, letter_case{};
  std::array<std::array<bool, 256>, kN> upright{};  // │ ║: a table's column rule
  ByteClasses() {
    for (std::size_t c = 0; c < kN; ++c) {
      const auto& dec = DecodeTable(kCandidates[c]);
      for (int b = 0; b < 256; ++b) {
        const char32_t cp = dec[static_cast<std::size_t>(b)];
        const auto [sym, cas] = Classify(cp);
        symbol[c][static_cast<std::size_t>(b)] = sym;
        letter_case[c][static_cast<std::size_t>(b)] = cas;
        upright[c][static_cast<std::size_t>(b)] = cp == U'\u2502' || cp == U'\u2551';
      }
    }
  }
  static std::pair<std::uint8_t, std::uint8_t> Classify(char32_t cp) {
    if (cp == kUndefinedChar) return {dm::kUndefined, dm::kNoCase};
    if (const dm::CharClass* cc = dm::FindCharClass(cp)) return {cc->symbol, cc->letter_case};
    if (cp >= 0x80 && cp < 0xA0) return {dm::kControl, dm::kNoCase};
    if (cp >= 0x2500 && cp < 0x25A0) return {dm::kBox, dm::kNoCase};
    return {dm::kSign, dm::kNoCase};
  }
};

const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

struct Scores {
  std::array<double, kN> loglik{};  // ln likelihood of the pairs that hold a high byte
  std::array<double, kN> other{};   // the same under text of no particular language
  std::uint64_t terms = 0;
};

Scores ScorePairs(const DetectCounts& c) {
  const ByteClasses& cl = Classes();
  Scores s;
  for (std::size_t t = 0; t < c.touched_count; ++t) {
    const std::uint16_t i = c.touched[t];
    const std::uint64_t n = c.pairs[i];
    const std::size_t a = i >> 8, b = i & 0xFF;
    s.terms += n;
    for (std::size_t k = 0; k < kN; ++k) {
      const std::uint8_t sa = cl.symbol[k][a], sb = cl.symbol[k][b];
      double w = dm::kBackgroundLogProb[sb];
      // A table's frame says nothing of its language: a rule of one piece
      // (────), a column rule beside a space, a piece that starts a line.
      // Another script read as frame pieces changes piece at every letter.
      const bool frame = sb == dm::kBox && (a == b || (sa == dm::kSpace && cl.upright[k][b]));
      double v = frame ? w : dm::kPairLogProb[sa][sb];
      if (cl.letter_case[k][b] != dm::kNoCase) {
        v += dm::kCaseLogProb[cl.letter_case[k][a]][cl.letter_case[k][b]];
        w += dm::kBackgroundCaseLogProb[cl.letter_case[k][b]];
      }
      s.loglik[k] += static_cast<double>(n) * v;
      s.other[k] += static_cast<double>(n) * w;
    }
  }
  return s;
}


// The same sums for a short input from its bytes: each character whose
// trigram holds a high byte, by the two before it.
Scores ScoreTrigrams(const std::uint8_t* p, std::size_t n) {
  const ByteClasses& cl = Classes();
  Scores s;
  for (std::size_t k = 0; k < kN; ++k) {
    // Before the text: a line start, as in the pass. After it nothing is
    // scored: a text cut short ends inside a word more often than not.
    std::uint8_t sym2 = dm::kSpace, sym1 = dm::kSpace, case1 = dm::kNoCase;
    bool high2 = false, high1 = false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t byte = p[i];
      const bool high = byte >= 0x80;
      const std::uint8_t sym = cl.symbol[k][byte], cas = cl.letter_case[k][byte];
      if (high || high1 || high2) {
        double v = dm::TrigramLogProb(sym2, sym1, sym);
        double w = dm::kBackgroundLogProb[sym];
        if (cas != dm::kNoCase) {
          v += dm::kCaseLogProb[case1][cas];
          w += dm::kBackgroundCaseLogProb[cas];
        }
        s.loglik[k] += v;
        s.other[k] += w;
        if (k == 0) ++s.terms;
      }
      sym2 = sym1;
      sym1 = sym;
      case1 = cas;
      high2 = high1;
      high1 = high;
    }
  }
  return s;
}

// How much the evidence (ln of the likelihood ratio, Lithuanian against
// anything) says this reading is Lithuanian text.
double Plausibility(double ratio) {
  constexpr double kRatioAtHalf = 0.0, kSteep = 0.7;
  return Sigmoid(kSteep * (ratio - kRatioAtHalf));
}

// The margin when every candidate reads the bytes alike.
constexpr double kNoRival = 50.0;
// ln of how much likelier the answer's reading must be than all the others
// together for a confidence of one half (chosen on held-out tuning text: see
// kDetectThreshold).
constexpr double kMarginAtHalf = 1.0;
// Asked in full of an input with this many high bytes or fewer, and less in
// proportion of one with more.
constexpr double kFewHighBytes = 4.0;

void RankEightBit(const DetectCounts& c, Detection* d) {
  // Pairs say how Lithuanian a reading is; on a short input, trigrams rank the
  // readings, where one letter more or less of context tells "Šia" from "žia".
  const Scores pairs = ScorePairs(c);
  const Scores s = c.total <= DetectCounts::kShort ? ScoreTrigrams(c.start, c.total) : pairs;
  auto evidence = [&](std::size_t k) { return pairs.loglik[k] - pairs.other[k]; };
  // Candidates that read every byte present alike form one reading.
  std::array<std::size_t, kN> reading{};
  for (std::size_t k = 0; k < kN; ++k) {
    reading[k] = k;
    for (std::size_t j = 0; j < k; ++j) {
      bool same = true;
      const auto& a = DecodeTable(kCandidates[k]);
      const auto& b = DecodeTable(kCandidates[j]);
      for (std::size_t x = 0; x < 128 && same; ++x)
        same = c.high[x] == 0 || a[0x80 + x] == b[0x80 + x];
      if (same) {
        reading[k] = reading[j];
        break;
      }
    }
  }
  // Posterior over the readings. Pairs overlap and are not independent, so the
  // evidence is tempered.
  constexpr double kTemper = 0.5;
  double top = -1e300;
  for (std::size_t k = 0; k < kN; ++k)
    if (reading[k] == k) top = std::max(top, kTemper * s.loglik[k] + kPrior[k]);
  double sum = 0;
  std::array<double, kN> weight{};
  for (std::size_t k = 0; k < kN; ++k) {
    if (reading[k] != k) continue;
    weight[k] = std::exp(kTemper * s.loglik[k] + kPrior[k] - top);
    sum += weight[k];
  }
  std::array<double, kN> score{};
  for (std::size_t k = 0; k < kN; ++k)
    score[k] = weight[reading[k]] / sum * Plausibility(evidence(reading[k]));
  std::array<std::size_t, kN> order{};
  for (std::size_t k = 0; k < kN; ++k) order[k] = k;
  // Best first; among equal scores the likelier reading, then the commoner charset.
  auto key = [&](std::size_t k) { return kTemper * s.loglik[k] + kPrior[k]; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (score[a] != score[b]) return score[a] > score[b];
    if (reading[a] == reading[b]) return a < b;
    return key(reading[a]) > key(reading[b]);
  });
  for (std::size_t k : order) d->ranked.push_back({kCandidates[k], score[k]});
  const std::size_t best = order[0];
  d->charset = kCandidates[best];
  d->family = CharsetFamily(d->charset);
  d->kind = Detection::Kind::kCharset;
  d->evidence = evidence(best);
  const std::size_t rb = reading[best];
  const double others = sum - weight[rb];
  d->margin = others > 0 ? kTemper * s.loglik[rb] + kPrior[rb] - top - std::log(others) : kNoRival;
  // The ranked scores say which reading leads; the confidence asks the lead to
  // be clear. On a line with one or two Lithuanian letters the readings often
  // differ in that letter alone, and the model can barely tell them apart: a
  // small margin then means a coin toss, not an answer. With more letters the
  // margin speaks for itself, and less is asked of it.
  std::uint64_t highs = 0;
  for (auto h : c.high) highs += h;
  const double asked =
      kMarginAtHalf * std::min(1.0, kFewHighBytes / static_cast<double>(std::max<std::uint64_t>(highs, 1)));
  d->confidence = Sigmoid(d->margin - asked) * Plausibility(d->evidence);
  if (Plausibility(d->evidence) < 0.5) {
    d->kind = Detection::Kind::kUnknown;
    d->reason = "no reading looks like Lithuanian text";
  }
}

// UTF-16 told by its NULs: text in Latin letters has a NUL in every unit of
// U+0000..U+00FF, on the same side, in a quarter of its units at least. An 8-bit text holds no NUL, and binary
// data holds them on both sides, or next to controls. The start, kept
// whole, must read as text in that order. Sure only up to a point: the mark
// is what makes it certain.
bool Utf16ByNuls(const DetectCounts& c, Detection* d) {
  if (c.nuls == 0 || c.total % 2 != 0) return false;
  const bool big = c.nuls_even > c.nuls_odd;
  const std::uint64_t nuls = big ? c.nuls_even : c.nuls_odd;
  const std::uint64_t stray = big ? c.nuls_odd : c.nuls_even;
  const std::uint64_t bad = big ? c.bad_be : c.bad_le;
  const std::uint64_t units = c.total / 2;
  // Mostly Latin text; a few units of U+xx00 (a low surrogate among them) put
  // NULs on the other side.
  if (nuls < 2 || nuls * 4 < units || stray * 8 > nuls || bad * 32 > nuls) return false;
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(c.total, DetectCounts::kShort)) & ~std::size_t{1};
  for (std::size_t i = 0; i < kept; i += 2) {
    const unsigned u = big ? c.start[i] << 8 | c.start[i + 1] : c.start[i] | c.start[i + 1] << 8;
    const bool text = u >= 0x20 ? u < 0xFFFE : (u >= 0x09 && u <= 0x0D) || u == 0x1A;
    if (!text) return false;
    if (u >= 0xD800 && u < 0xE000) {
      const unsigned v = i + 3 < kept ? (big ? c.start[i + 2] << 8 | c.start[i + 3] : c.start[i + 2] | c.start[i + 3] << 8)
                                      : 0xDC00;  // cut by the end of what is kept
      if (u >= 0xDC00 || v < 0xDC00 || v >= 0xE000) return false;
      i += 2;
    }
  }
  d->kind = Detection::Kind::kCharset;
  d->charset = big ? Charset::kUtf16Be : Charset::kUtf16Le;
  d->confidence = 0.95 * (1 - std::pow(0.5, static_cast<double>(nuls) / 2));
  d->ranked.push_back({d->charset, d->confidence});
  return true;
}

}  // namespace

bool DetectionAgrees(const Detection& d, Charset from) {
  if (d.kind != Detection::Kind::kCharset || d.charset == from) return true;
  if (!CharsetFamily(from).empty() && CharsetFamily(from) == CharsetFamily(d.charset)) return true;
  // iconv's UTF-16 reads the order from the mark, and big-endian without one.
  return from == Charset::kUtf16 && (d.charset == Charset::kUtf16Be || (d.charset == Charset::kUtf16Le && d.byte_order_mark));
}

Detection Detector::Finish() {
  if (!counts_) counts_ = std::make_unique<DetectCounts>();
  DetectCounts& c = *counts_;
  if (c.last_waits) c.Pair(c.last, '\n');
  if (c.need > 0) {
    if (c.last_high + 1 == c.total) {
      // Cut in the middle of a character: the rest of the file still counts.
      c.need = 0;
    } else {
      ++c.utf8_invalid;
    }
  }

  Detection d;
  std::uint64_t high = 0;
  for (auto h : c.high) high += h;
  const bool bom = c.head_len >= 3 && c.head[0] == 0xEF && c.head[1] == 0xBB && c.head[2] == 0xBF;
  const std::uint64_t multibyte = c.utf8_valid - (bom && c.utf8_valid > 0 ? 1 : 0);

  if (c.total == 0) {
    d.kind = Detection::Kind::kEmpty;
    d.reason = "empty";
  } else if (c.head_len >= 2 && ((c.head[0] == 0xFF && c.head[1] == 0xFE) ||
                                 (c.head[0] == 0xFE && c.head[1] == 0xFF))) {
    d.kind = Detection::Kind::kCharset;
    d.charset = c.head[0] == 0xFE ? Charset::kUtf16Be : Charset::kUtf16Le;
    d.byte_order_mark = true;
    d.confidence = 1;
    d.ranked.push_back({d.charset, 1});
  } else if (Utf16ByNuls(c, &d)) {
  } else if (c.nuls > 0) {
    d.reason = "binary data";
  } else if (c.controls > 2 + c.total / 64) {
    d.reason = "binary data";
  } else if (high == 0) {
    d.kind = Detection::Kind::kAscii;
    d.charset = Charset::kAscii;
    d.confidence = 1;
    d.ranked.push_back({Charset::kAscii, 1});
  } else if ((bom || multibyte > 0) && !c.utf8_ruled_out && c.utf8_invalid * 8 <= c.utf8_valid) {
    d.kind = Detection::Kind::kCharset;
    d.charset = Charset::kUtf8;
    d.byte_order_mark = bom;
    // An 8-bit text forms a valid sequence now and then; several in a row,
    // and none invalid, hardly ever.
    const double chance = std::pow(0.25, static_cast<double>(multibyte));
    d.confidence = c.utf8_invalid > 0
                       ? static_cast<double>(c.utf8_valid) / static_cast<double>(c.utf8_valid + c.utf8_invalid)
                       : (bom ? 1.0 : 1.0 - chance);
    Detection rest;
    RankEightBit(c, &rest);
    d.ranked.push_back({Charset::kUtf8, d.confidence});
    for (const auto& r : rest.ranked) d.ranked.push_back({r.charset, r.score * (1 - d.confidence)});
  } else {
    RankEightBit(c, &d);
  }
  counts_.reset();  // the next Feed starts afresh
  return d;
}

Detection DetectBuffer(std::span<const std::uint8_t> data) {
  Detector det;
  det.Feed(data.data(), data.size());
  return det.Finish();
}

}  // namespace vesmira
