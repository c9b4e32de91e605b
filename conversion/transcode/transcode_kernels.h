#pragma once
// Kernels behind TranscodeStream/TranscodeBuffer. Each one converts the easy
// run at the front of its input and returns how far it got; the driver in
// transcode.cpp handles the character that stopped it (a problem, a cut
// sequence, a character off the kernel's fast path) and calls it again.
// One family a file: kernels_transcode_portable.cpp, kernels_transcode_avx2.cpp,
// kernels_transcode_avx512.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "conversion/base/high_rows.h"
#include "conversion/base/processor.h"
#include "conversion/charsets/charsets.h"

namespace vesmira::transcode {

// The high-byte tables below are also laid out for the SIMD kernels' lookups.
using simd::HighRows;

// 8-bit to 8-bit. Bytes below 0x80 are the same in every charset and map to
// themselves; `slow[b]` is 1 where b is undefined in the input or its
// character has no byte in the output. A character from U+0080 up never has
// a byte below 0x80, so `fast` (to, with 0 where slow) marks a slow byte by
// the sign bit it lacks: one lookup gives both.
struct Map8 {
  alignas(64) std::array<std::uint8_t, 256> to;
  alignas(64) std::array<std::uint8_t, 256> slow;
  alignas(64) std::array<std::uint8_t, 256> fast;
  HighRows fast_rows;  // fast[0x80..]
};
Map8 MakeMap8(Charset from, Charset to);

// 8-bit to UTF-8: `len[b]` bytes (1 to 3) of `seq[b]`, lowest byte first;
// len 0 where b is undefined in the input.
struct ToUtf8 {
  alignas(64) std::array<std::uint32_t, 256> seq;
  alignas(64) std::array<std::uint8_t, 256> len;
  HighRows lead_rows;   // first byte of a two-byte sequence, 0 for other lengths
  HighRows trail_rows;  // its second byte
  alignas(64) std::array<std::uint8_t, 128> lead2;   // the same for 0x80.. as plain tables
  alignas(64) std::array<std::uint8_t, 128> trail2;
  // For 0x80..: the first, second and third byte whatever the length, and the length.
  alignas(64) std::array<std::uint8_t, 128> byte1;
  alignas(64) std::array<std::uint8_t, 128> byte2;
  alignas(64) std::array<std::uint8_t, 128> byte3;
  alignas(64) std::array<std::uint8_t, 128> len_high;
};
ToUtf8 MakeToUtf8(Charset from);

// UTF-8 to 8-bit: the output byte of each code point below U+0800, -1 where
// the output has none; `three` for U+2000..U+27FF (quotes, dashes, €, box
// drawing: the three-byte characters of the code pages), 0 for none.
constexpr char32_t kThreeFirst = 0x2000, kThreeEnd = 0x2800;
struct FromUtf8 {
  std::array<std::int16_t, 0x800> two;
  alignas(64) std::array<std::uint8_t, kThreeEnd - kThreeFirst> three;
  HighRows lo_rows;  // two[0x80..0xFF], 0 for none
  HighRows hi_rows;  // two[0x100..0x17F], 0 for none
  alignas(64) std::array<std::uint8_t, 256> two_bytes;  // two[0x80..0x17F] as a plain table, 0 for none
};
FromUtf8 MakeFromUtf8(Charset to);

// The same, made once a process for each charset or pair and kept: a folder
// of small files would otherwise make them again for every file.
const Map8& Map8For(Charset from, Charset to);
const ToUtf8& ToUtf8For(Charset from);
const FromUtf8& FromUtf8For(Charset to);

// Converts in[0..k) and returns k: stops before the first byte with slow set.
// `out` holds n bytes; bytes past out[k) may be overwritten.
using Map8Fn = std::size_t (*)(const Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
// Encodes in[0..k) and returns k; stops before the first undefined byte.
// `out` holds 3 * n + 8 bytes; *written is set to the bytes of in[0..k).
using ToUtf8Fn = std::size_t (*)(const ToUtf8& m, const std::uint8_t* in, std::size_t n,
                                 std::uint8_t* out, std::size_t* written);
// Converts ASCII, two-byte characters and those of U+2000..U+27FF that the
// output holds; stops before any other sequence (longer, invalid, not held,
// or cut at n). `out` holds n bytes.
using FromUtf8Fn = std::size_t (*)(const FromUtf8& m, const std::uint8_t* in, std::size_t n,
                                   std::uint8_t* out, std::size_t* written);
// Length of the longest prefix made of whole, valid UTF-8 characters.
using ValidateUtf8Fn = std::size_t (*)(const std::uint8_t* in, std::size_t n);

// Number of line feeds in in[0..n).
using CountLinesFn = std::size_t (*)(const std::uint8_t* in, std::size_t n);

// A family, named as VESMIRA_KERNEL calls it.
struct Kernels {
  const char* name;
  bool (*supported)();
  Map8Fn map8;
  ToUtf8Fn to_utf8;
  FromUtf8Fn from_utf8;
  ValidateUtf8Fn validate_utf8;
  CountLinesFn count_lines;
};

// Every family, fastest first; the last, "portable", runs everywhere.
std::span<const Kernels> TranscodeKernelFamilies();
// The family in use: VESMIRA_KERNEL=<name> when this processor has it,
// else the fastest it has.
const Kernels& ActiveTranscodeKernels();

namespace portable {
std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written);
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written);
std::size_t ValidateUtf8(const std::uint8_t* in, std::size_t n);
std::size_t CountLines(const std::uint8_t* in, std::size_t n);
}  // namespace portable

#ifdef VESMIRA_X86_KERNELS
namespace avx2 {
std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written);
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written);
std::size_t ValidateUtf8(const std::uint8_t* in, std::size_t n);
std::size_t CountLines(const std::uint8_t* in, std::size_t n);
}  // namespace avx2
namespace avx512 {
std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written);
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written);
}  // namespace avx512
#endif

}  // namespace vesmira::transcode
