#pragma once
// What this processor can run, asked once, and the one choice of kernels made
// from it. Every kernel family (the letter-only kernels, the transcoder's, the
// detector's scan) lists its variants fastest first and is chosen here.
#include <span>
#include <string_view>

// The x86 SIMD kernels are built into every 64-bit x86 program; each carries
// its own target (simd_x86.h), so the rest builds for the baseline processor.
#if defined(__x86_64__)
#define VESMIRA_X86_KERNELS 1
#endif

namespace vesmira {
namespace processor {

// Each set takes the one before it, as the kernels built for it assume.
bool HasAvx2();   // AVX2, POPCNT
bool HasVbmi();   // and AVX-512 F, BW, VBMI, BMI1, BMI2
bool HasVbmi2();  // and AVX-512 VBMI2
bool Always();    // the portable kernels

// The family VESMIRA_KERNEL names ("avx512", "avx2", "portable"), read once;
// empty when it is not set.
std::string_view WantedFamily();

}  // namespace processor

template <typename Fn>
struct KernelEntry {
  const char* name;
  // What VESMIRA_KERNEL calls it, one name for every kernel family: "avx512"
  // (the vbmi kernels), "avx2", "portable".
  const char* family;
  bool (*supported)();
  Fn fn;
};

// The first entry of family `wanted` that this processor can run, so that a
// fault can be reproduced on the kernel that has it; otherwise, as for an
// unknown name, the first entry it can run. Entries are listed
// fastest first and the last runs everywhere. `family` says which member
// holds an entry's family name.
template <typename Entry>
const Entry& ChooseKernel(std::span<const Entry> entries, std::string_view wanted = processor::WantedFamily(),
                          const char* Entry::*family = &Entry::family) {
  if (!wanted.empty()) {
    for (const auto& e : entries) {
      if (e.*family == wanted && e.supported()) return e;
    }
  }
  for (const auto& e : entries) {
    if (e.supported()) return e;
  }
  return entries.back();
}

}  // namespace vesmira
