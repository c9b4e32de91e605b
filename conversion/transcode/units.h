#pragma once
// One character at a time in UTF-8 and UTF-16, and the fast runs of UTF-16
// into every output form: the transcoder's pieces below its state machine.
// Private to conversion/transcode.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "conversion/base/utf8.h"
#include "conversion/charsets/charsets.h"
#include "conversion/transcode/transcode_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesmira::transcode_units {

inline std::size_t PutUtf8(char32_t cp, std::uint8_t* o) {
  if (cp < 0x80) {
    o[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    o[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    o[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
  o[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  o[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  o[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// One UTF-8 character at p[0..avail): a code point, an invalid unit, or a
// sequence cut short that more input may complete. An invalid unit is the
// lead byte with the continuation bytes that follow it, up to the length the
// lead announces (so an overlong form or a surrogate is one unit); a lone
// continuation byte is a unit of its own.
struct Decoded {
  enum Kind { kChar, kInvalid, kNeedMore } kind;
  char32_t cp;
  std::size_t len;      // bytes consumed
  std::size_t shown;    // bytes worth showing in a message (len, plus the byte that broke it)
};

inline Decoded DecodeOne(const std::uint8_t* p, std::size_t avail, bool at_end) {
  const utf8::Read r = utf8::ReadChar(p, avail);
  if (r.kind == utf8::Read::Kind::kChar) return {Decoded::kChar, r.cp, r.len, r.len};
  // The length the lead announces: 1 for a byte that leads nothing.
  const std::uint8_t b = p[0];
  const std::size_t len = b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF8 ? 4 : 1;
  for (std::size_t k = 1; k < len; ++k) {
    if (k >= avail) {
      if (!at_end) return {Decoded::kNeedMore, kUndefinedChar, 0, 0};
      return {Decoded::kInvalid, kUndefinedChar, k, k};
    }
    if (!utf8::IsContinuation(p[k])) return {Decoded::kInvalid, kUndefinedChar, k, k + 1};
  }
  return {Decoded::kInvalid, kUndefinedChar, len, len};
}

template <bool kBig>
inline std::uint32_t Unit16(const std::uint8_t* p) {
  return kBig ? std::uint32_t{p[0]} << 8 | p[1] : p[0] | std::uint32_t{p[1]} << 8;
}
inline std::uint32_t Unit16(const std::uint8_t* p, bool big) { return big ? Unit16<true>(p) : Unit16<false>(p); }

inline void PutUnit(std::uint32_t u, std::uint8_t* o, bool big) {
  o[big ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
  o[big ? 1 : 0] = static_cast<std::uint8_t>(u);
}

template <bool kBig>
inline std::size_t PutUtf16(char32_t cp, std::uint8_t* o) {
  if (cp < 0x10000) [[likely]] {
    PutUnit(cp, o, kBig);
    return 2;
  }
  PutUnit(0xD800 + ((cp - 0x10000) >> 10), o, kBig);
  PutUnit(0xDC00 + (cp & 0x3FF), o + 2, kBig);
  return 4;
}
inline std::size_t PutUtf16(char32_t cp, std::uint8_t* o, bool big) {
  return big ? PutUtf16<true>(cp, o) : PutUtf16<false>(cp, o);
}

// One UTF-16 character at p[0..avail), as DecodeOne does for UTF-8. A lone
// surrogate is a unit of two bytes; a high one shows the unit that broke it
// too. An odd byte at the end, or a pair cut by it, is one invalid unit.
inline Decoded DecodeUtf16(const std::uint8_t* p, std::size_t avail, bool big, bool at_end) {
  if (avail < 2) return at_end ? Decoded{Decoded::kInvalid, kUndefinedChar, avail, avail}
                               : Decoded{Decoded::kNeedMore, kUndefinedChar, 0, 0};
  const std::uint32_t u = Unit16(p, big);
  if (u < 0xD800 || u > 0xDFFF) return {Decoded::kChar, u, 2, 2};
  if (u >= 0xDC00) return {Decoded::kInvalid, kUndefinedChar, 2, 2};
  if (avail < 4) return at_end ? Decoded{Decoded::kInvalid, kUndefinedChar, avail, avail}
                               : Decoded{Decoded::kNeedMore, kUndefinedChar, 0, 0};
  const std::uint32_t v = Unit16(p + 2, big);
  if (v < 0xDC00 || v > 0xDFFF) return {Decoded::kInvalid, kUndefinedChar, 2, 4};
  return {Decoded::kChar, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), 4, 4};
}

// Where the output of a UTF-16 run goes.
enum class Sink16 { kEightBit, kUtf8, kSame, kSwapped };

#if defined(__SSE2__)
template <bool kBig>
inline __m128i Native16(__m128i v) {  // units as little-endian lanes
  return kBig ? _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8)) : v;
}
#endif

// The easy run of UTF-16 at in[i..n): characters the output takes without a
// question. Returns where it stopped: at the end, at a character left to
// Handle, or at a surrogate pair cut by the end of the block. `*diff` gains a
// nonzero bit where a swapped unit changed.
template <bool kBig, Sink16 kSink>
std::size_t Run16(const transcode::FromUtf8& table, const std::uint8_t* in, std::size_t i, std::size_t n,
                  std::uint8_t* o, std::size_t* w_io, std::uint32_t* diff) {
  std::size_t w = *w_io;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen units at a time where they are all ASCII (to 8-bit and UTF-8),
    // or hold no surrogate (to UTF-16).
    while (i + 32 <= n) {
      const __m128i a = Native16<kBig>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
      const __m128i b = Native16<kBig>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16)));
      if constexpr (kSink == Sink16::kEightBit || kSink == Sink16::kUtf8) {
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm_packus_epi16(a, b));
        w += 16;
      } else {
        const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
        const __m128i sur = _mm_set1_epi16(static_cast<short>(0xD800));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, mask), sur),
                                         _mm_cmpeq_epi16(_mm_and_si128(b, mask), sur));
        if (_mm_movemask_epi8(hit) != 0) break;
        const bool big_out = (kSink == Sink16::kSame) == kBig;
        if constexpr (kSink == Sink16::kSwapped) {
          const __m128i x = _mm_or_si128(_mm_xor_si128(_mm_srli_epi16(a, 8), _mm_and_si128(a, _mm_set1_epi16(0xFF))),
                                         _mm_xor_si128(_mm_srli_epi16(b, 8), _mm_and_si128(b, _mm_set1_epi16(0xFF))));
          if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) != 0xFFFF) *diff |= 1;
        }
        const __m128i sa = big_out ? Native16<true>(a) : a, sb = big_out ? Native16<true>(b) : b;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), sa);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w + 16), sb);
        w += 32;
      }
      i += 32;
    }
#endif
    // Then one unit at a time, up to sixteen before the fast loop is tried again.
    const std::size_t stop = std::min(n, i + 32);
    while (i + 2 <= stop) {
      const std::uint32_t u = Unit16<kBig>(in + i);
      if constexpr (kSink == Sink16::kEightBit) {
        int b = -1;
        if (u < 0x800) b = table.two[u];
        else if (u >= transcode::kThreeFirst && u < transcode::kThreeEnd && table.three[u - transcode::kThreeFirst] != 0)
          b = table.three[u - transcode::kThreeFirst];
        if (b < 0) goto done;
        o[w++] = static_cast<std::uint8_t>(b);
        i += 2;
      } else {
        if constexpr (kSink == Sink16::kUtf8) {
          // One or two bytes without a branch to mispredict: Lithuanian text
          // mixes them every few letters. The second byte of ASCII is
          // written and not counted.
          if (u < 0x800) {
            const bool two = u >= 0x80;
            o[w] = static_cast<std::uint8_t>(two ? 0xC0 | u >> 6 : u);
            o[w + 1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
            w += 1 + two;
            i += 2;
            continue;
          }
        }
        char32_t cp = u;
        std::size_t len = 2;
        if (u >= 0xD800 && u <= 0xDFFF) {
          if (u >= 0xDC00 || i + 4 > n) goto done;
          const std::uint32_t v = Unit16<kBig>(in + i + 2);
          if (v < 0xDC00 || v > 0xDFFF) goto done;
          cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
          len = 4;
        }
        if constexpr (kSink == Sink16::kUtf8) {
          w += PutUtf8(cp, o + w);
        } else {
          constexpr bool big_out = (kSink == Sink16::kSame) == kBig;
          if constexpr (kSink == Sink16::kSwapped) {
            for (std::size_t k = 0; k < len; k += 2) *diff |= in[i + k] ^ in[i + k + 1];
          }
          for (std::size_t k = 0; k < len; k += 2) PutUnit(Unit16<kBig>(in + i + k), o + w + k, big_out);
          w += len;
        }
        i += len;
      }
    }
    if (i + 2 > n) break;
  }
done:
  *w_io = w;
  return i;
}

using Run16Fn = std::size_t (*)(const transcode::FromUtf8&, const std::uint8_t*, std::size_t, std::size_t,
                                std::uint8_t*, std::size_t*, std::uint32_t*);

template <bool kBig>
Run16Fn PickRun16(Sink16 sink) {
  switch (sink) {
    case Sink16::kEightBit: return Run16<kBig, Sink16::kEightBit>;
    case Sink16::kUtf8: return Run16<kBig, Sink16::kUtf8>;
    case Sink16::kSame: return Run16<kBig, Sink16::kSame>;
    case Sink16::kSwapped: break;
  }
  return Run16<kBig, Sink16::kSwapped>;
}

// Valid UTF-8 at in[0..n) (whole characters) into UTF-16; returns the bytes written.
template <bool kBig>
std::size_t Utf8ToUtf16(const std::uint8_t* in, std::size_t n, std::uint8_t* o) {
  std::size_t i = 0, w = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (_mm_movemask_epi8(v) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), Native16<kBig>(_mm_unpacklo_epi8(v, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w + 16), Native16<kBig>(_mm_unpackhi_epi8(v, zero)));
      i += 16;
      w += 32;
    }
    if (i >= n) break;
#endif
    // Then sixteen characters one by one before the fast loop is tried again:
    // in Lithuanian text it fails every few letters, at a cost.
    for (const std::size_t stop = std::min(n, i + 16); i < stop;) {
      const std::uint8_t b = in[i];
      char32_t cp;
      if (b < 0xE0 && i + 1 < n) {  // ASCII or two bytes, without a branch between them
        const bool two = b >= 0x80;
        cp = two ? (b & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu) : b;
        i += 1 + two;
      } else if (b < 0x80) {
        cp = b;
        i += 1;
      } else if (b < 0xE0) {
        cp = (b & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
        i += 2;
      } else if (b < 0xF0) {
        cp = (b & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
        i += 3;
      } else {
        cp = (b & 0x07u) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6 | (in[i + 3] & 0x3Fu);
        i += 4;
      }
      w += PutUtf16<kBig>(cp, o + w);
    }
  }
  return w;
}

}  // namespace vesmira::transcode_units
