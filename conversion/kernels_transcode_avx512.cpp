// AVX-512 (VBMI) transcoding kernels, 64 bytes a step. The family takes the
// AVX2 kernels where it has none of its own.
#include "conversion/transcode_kernels.h"

#ifdef VESMIRA_TRANSCODE_X86

#include <immintrin.h>

namespace vesmira::transcode::avx512 {

bool Supported() {
  __builtin_cpu_init();
  return avx2::Supported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

#define VESMIRA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))

// 1. h = the high bytes (sign bit), as a mask.
// 2. t = to[0x80 + (v & 7F)], s = slow[0x80 + (v & 7F)]: one two-table
//    permute each (vpermi2b reads seven index bits over 128 entries).
// 3. Any slow high byte ends the run; else high bytes take t.
VESMIRA_VBMI std::size_t Map8(const transcode::Map8& m, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const __m512i to_a = _mm512_loadu_si512(m.to.data() + 128);
  const __m512i to_b = _mm512_loadu_si512(m.to.data() + 192);
  const __m512i slow_a = _mm512_loadu_si512(m.slow.data() + 128);
  const __m512i slow_b = _mm512_loadu_si512(m.slow.data() + 192);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    if (high == 0) {
      _mm512_storeu_si512(out + i, v);
      continue;
    }
    const __m512i s = _mm512_permutex2var_epi8(slow_a, v, slow_b);
    if (_mm512_mask_test_epi8_mask(high, s, s) != 0) break;
    const __m512i t = _mm512_permutex2var_epi8(to_a, v, to_b);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(high, v, t));
  }
  return i + avx2::Map8(m, in + i, n - i, out + i);
}

}  // namespace vesmira::transcode::avx512

#endif
