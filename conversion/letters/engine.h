#pragma once
// Pure conversion kernels over blocks of bytes. Tables are built once per pair
// of charsets; the kernel for the running processor is chosen at run time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "conversion/base/processor.h"

namespace vesmira {

// 8-bit to 8-bit: `to[b]` is the output byte, `letter[b]` is 1 when b is a
// letter of the input charset (counted), else 0. Bytes below 0x80 never match.
struct ByteMap {
  alignas(64) std::array<std::uint8_t, 256> to;
  alignas(64) std::array<std::uint8_t, 256> letter;
};
ByteMap MakeByteMap(int input_charset, int output_charset);  // both 0..5

// 8-bit to UTF-8: each byte becomes `len[b]` bytes (0, 1 or 2) taken from
// `seq[b]`; `letter[b]` is 1 for a letter of the input charset.
struct Utf8Map {
  alignas(64) std::array<std::uint8_t, 256> len;
  alignas(64) std::array<std::uint8_t, 256> lead;
  alignas(64) std::array<std::uint8_t, 256> trail;
  alignas(64) std::array<std::uint8_t, 256> letter;
};
Utf8Map MakeUtf8Map(int input_charset);  // 0..5

// Rewrites `data` in place; returns the number of letters replaced.
std::uint64_t TranslateBlock(const ByteMap& map, std::uint8_t* data, std::size_t n);

// Writes the UTF-8 form of `in` to `out`, which must hold 2 * n bytes.
// Returns the bytes written; adds the letters found to `*letters`.
std::size_t EncodeUtf8Block(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                            std::uint8_t* out, std::uint64_t* letters);

// Adds the occurrences of each byte value in `data` to `hist` (full 64-bit counts).
void AccumulateHistogram(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);

// Adds the occurrences of each byte value from 0x80 up to `hist`; buckets
// 0..0x7F are left as they are. All that detection needs: ASCII blocks are
// skipped and only the high bytes are counted, so this runs well ahead of the
// full count.
void AccumulateHighHistogram(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);

// The charset (0..5) whose letter codes from 0x80 up occur most; ties go to
// the lowest index, and 0 ("ASCII") when no letter code occurs.
int DetectCharset(const std::array<std::uint64_t, 256>& hist);

// Name of the UTF-8 kernel in use ("vbmi2", "avx2", "portable"); the other
// letter-only kernels follow the same choice. 32-bit builds carry only the
// portable kernels.
const char* KernelName();

// Every variant of each kernel, fastest first; the last ("portable") runs
// everywhere. Tests and benchmarks call each one directly; the functions above
// use the one ChooseKernel (base/processor.h) picks. Translate:
// "vbmi", "avx2", "portable"; UTF-8: "vbmi2", "avx2", "portable"; histogram:
// "portable"; high histogram: "vbmi2", "avx2", "portable". All give the same
// results for any map.
using TranslateFn = std::uint64_t (*)(const ByteMap& map, std::uint8_t* data, std::size_t n);
using EncodeUtf8Fn = std::size_t (*)(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                                     std::uint8_t* out, std::uint64_t* letters);
using HistogramFn = void (*)(const std::uint8_t* data, std::size_t n,
                             std::array<std::uint64_t, 256>& hist);

std::span<const KernelEntry<TranslateFn>> TranslateKernels();
std::span<const KernelEntry<EncodeUtf8Fn>> EncodeUtf8Kernels();
std::span<const KernelEntry<HistogramFn>> HistogramKernels();
std::span<const KernelEntry<HistogramFn>> HighHistogramKernels();

}  // namespace vesmira
