// AVX2 transcoding kernels (filled in below).
#include "conversion/transcode_kernels.h"

#ifdef VESMIRA_TRANSCODE_X86
namespace vesmira::transcode::avx2 {
// Returns false, so avx512::Supported, which requires it, is false as well. Each kernel below
// forwards unchanged to its portable one, so the tail that avx512::Map8 hands to avx2::Map8 ends
// in portable code.
bool Supported() { return false; }
std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  return portable::Map8(m, in, n, out);
}
std::size_t ToUtf8(const transcode::ToUtf8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                   std::size_t* written) {
  return portable::ToUtf8(m, in, n, out, written);
}
std::size_t FromUtf8(const transcode::FromUtf8& m, const std::uint8_t* in, std::size_t n,
                     std::uint8_t* out, std::size_t* written) {
  return portable::FromUtf8(m, in, n, out, written);
}
std::size_t ValidateUtf8(const std::uint8_t* in, std::size_t n) { return portable::ValidateUtf8(in, n); }
}  // namespace vesmira::transcode::avx2
#endif
