#pragma once
// Kernel variants behind the dispatch in engine.cpp. Each family lives in its
// own file; the SIMD ones are compiled only where they can run safely.
#include "conversion/engine.h"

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

// x86 SIMD families. GCC for Windows does not realign the stack for 32- and
// 64-byte spills, so they are left out of Windows builds altogether.
#if defined(__x86_64__) && !defined(_WIN32)
#define VESMIRA_X86_KERNELS 1
bool HasAvx2();
bool HasVbmi();
bool HasVbmi2();
std::uint64_t TranslateAvx2(const ByteMap& map, std::uint8_t* data, std::size_t n);
std::uint64_t TranslateVbmi(const ByteMap& map, std::uint8_t* data, std::size_t n);
std::size_t EncodeUtf8Avx2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                           std::uint8_t* out, std::uint64_t* letters);
std::size_t EncodeUtf8Vbmi2(const Utf8Map& map, const std::uint8_t* in, std::size_t n,
                            std::uint8_t* out, std::uint64_t* letters);
#endif

}  // namespace vesmira::kernels
