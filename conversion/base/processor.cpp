#include "conversion/base/processor.h"

#include <cstdlib>

namespace vesmira::processor {
namespace {

struct Features {
  bool avx2 = false, vbmi = false, vbmi2 = false;
};

Features Ask() {
  Features f;
#ifdef VESMIRA_X86_KERNELS
  // The facts are filled in by a constructor in the runtime; asking first
  // makes them safe to read during static initialisation too.
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  f.vbmi = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  f.vbmi2 = f.vbmi && __builtin_cpu_supports("avx512vbmi2");
#endif
  return f;
}

const Features& Have() {
  static const Features features = Ask();
  return features;
}

}  // namespace

bool HasAvx2() { return Have().avx2; }
bool HasVbmi() { return Have().vbmi; }
bool HasVbmi2() { return Have().vbmi2; }
bool Always() { return true; }

std::string_view WantedFamily() {
  static const std::string_view wanted = [] {
    const char* name = std::getenv("VESMIRA_KERNEL");
    return name ? std::string_view(name) : std::string_view();
  }();
  return wanted;
}

}  // namespace vesmira::processor
