#pragma once
// Kernel variants behind the dispatch in engine.cpp. Each family lives in its
// own file; the SIMD ones are compiled only where they can run safely.
#include "conversion/base/processor.h"
#include "conversion/letters/engine.h"

namespace vesmira::kernels {

// The SIMD kernels rely on the shape of the maps that MakeByteMap and
// MakeUtf8Map build; they hand any other map to the portable kernel.
// Bytes below 0x80 stay and are no letters; letter flags are 0 or 1.
bool LowBytesStay(const ByteMap& map);
// Below 0x80 each byte is itself and zero is dropped; from 0x80 up a byte is
// either dropped or a letter of two bytes, lead C4 or C5 and a trail byte.
bool PlainUtf8Map(const Utf8Map& map);

std::uint64_t TranslatePortable(const ByteMap& map, std::uint8_t* data, std::size_t n);
std::size_t EncodeUtf8Portable(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                               std::uint8_t* out, std::uint64_t* letters);
void HistogramPortable(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);
void HighHistogramPortable(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);

// 32-bit counts of byte values in sixteen sub-histograms, so that
// a value that keeps coming back does not wait on its own counter. Each is
// padded so that no two sit a multiple of 4 KiB apart (the processor would
// take them for the same address). Fold before any count can pass 2^32.
struct HighCounts {
  static constexpr int kSubs = 16;
  static constexpr int kStride = 256 + 16;
  // Inputs shorter than this are counted straight into the 64-bit buckets.
  static constexpr std::size_t kMinInput = 1024;
  // Input counted between folds.
  static constexpr std::size_t kChunk = std::size_t{1} << 30;

  std::uint32_t sub[kSubs][kStride];

  HighCounts() : sub() {}
  void AddRun(std::uint8_t b, std::uint32_t count) { sub[0][b] += count; }
  // Counts every byte of `p`; runs of 32 equal bytes at once.
  void AddBytes(const std::uint8_t* p, std::size_t n);
  // Adds the counts to hist[0x80..0xFF] and clears them.
  void FoldInto(std::array<std::uint64_t, 256>& hist);
};

// x86 SIMD families, each for one of processor.h's sets.
#ifdef VESMIRA_X86_KERNELS
std::uint64_t TranslateAvx2(const ByteMap& map, std::uint8_t* data, std::size_t n);
std::uint64_t TranslateVbmi(const ByteMap& map, std::uint8_t* data, std::size_t n);
std::size_t EncodeUtf8Avx2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                           std::uint8_t* out, std::uint64_t* letters);
std::size_t EncodeUtf8Vbmi2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                            std::uint8_t* out, std::uint64_t* letters);
void HighHistogramAvx2(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);
void HighHistogramVbmi2(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist);
#endif

}  // namespace vesmira::kernels
