/*
 * Builds the lookup tables that the block kernels apply, and sends each block operation to one
 * kernel variant picked once per process. MakeByteMap sends each letter byte of the input row to
 * the same letter column's byte in the output row. MakeUtf8Map sends each letter to the two-byte
 * UTF-8 form of that column's Windows-1257 code. DetectCharset scores the rows against a byte
 * histogram. The histogram is filled by AccumulateHighHistogram through the same dispatch.
 */
#include "conversion/letters/engine.h"

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/kernels.h"

namespace vesmira {
namespace {

// Column of `byte` in charset `row`, scanning in column order; -1 when none.
// Only bytes from 0x80 up are letters: the ASCII row never matches.
int LetterColumn(int row, std::uint8_t byte) {
  if (byte < 0x80) return -1;
  for (int c = 0; c < kLetterCount; ++c) {
    if (LetterCode(row, c) == byte) return c;
  }
  return -1;
}

using processor::Always;
using processor::HasAvx2;
using processor::HasVbmi;
using processor::HasVbmi2;

// Fastest first. The portable entry, tested by Always, ends every list and is the only entry in
// builds without VESMIRA_X86_KERNELS.
const KernelEntry<TranslateFn> kTranslate[] = {
#ifdef VESMIRA_X86_KERNELS
    {"vbmi", "avx512", HasVbmi, kernels::TranslateVbmi},
    {"avx2", "avx2", HasAvx2, kernels::TranslateAvx2},
#endif
    {"portable", "portable", Always, kernels::TranslatePortable},
};

const KernelEntry<EncodeUtf8Fn> kEncodeUtf8[] = {
#ifdef VESMIRA_X86_KERNELS
    {"vbmi2", "avx512", HasVbmi2, kernels::EncodeUtf8Vbmi2},
    {"avx2", "avx2", HasAvx2, kernels::EncodeUtf8Avx2},
#endif
    {"portable", "portable", Always, kernels::EncodeUtf8Portable},
};

const KernelEntry<HistogramFn> kHistogram[] = {
    {"portable", "portable", Always, kernels::HistogramPortable},
};

const KernelEntry<HistogramFn> kHighHistogram[] = {
#ifdef VESMIRA_X86_KERNELS
    {"vbmi2", "avx512", HasVbmi2, kernels::HighHistogramVbmi2},
    {"avx2", "avx2", HasAvx2, kernels::HighHistogramAvx2},
#endif
    {"portable", "portable", Always, kernels::HighHistogramPortable},
};

// Each member is fixed when the single instance is built, so the processor is queried once for
// each family.
struct Chosen {
  TranslateFn translate = ChooseKernel(TranslateKernels()).fn;
  EncodeUtf8Fn encode_utf8 = ChooseKernel(EncodeUtf8Kernels()).fn;
  HistogramFn histogram = ChooseKernel(HistogramKernels()).fn;
  HistogramFn high_histogram = ChooseKernel(HighHistogramKernels()).fn;
  // The name is taken from the UTF-8 family only; the other families are looked up on their own.
  const char* name = ChooseKernel(EncodeUtf8Kernels()).name;
};

// A function-local static is initialised on the first call and only once, even when several
// threads call it.
const Chosen& Active() {
  static const Chosen chosen;
  return chosen;
}

}  // namespace

std::span<const KernelEntry<TranslateFn>> TranslateKernels() { return kTranslate; }
std::span<const KernelEntry<EncodeUtf8Fn>> EncodeUtf8Kernels() { return kEncodeUtf8; }
std::span<const KernelEntry<HistogramFn>> HistogramKernels() { return kHistogram; }
std::span<const KernelEntry<HistogramFn>> HighHistogramKernels() { return kHighHistogram; }

ByteMap MakeByteMap(int input_charset, int output_charset) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    map.to[i] = static_cast<std::uint8_t>(b);
    map.letter[i] = 0;
    // Either index outside the input rows leaves the identity map with no letters. This includes
    // output 6 (UTF-8), whose bytes take the Utf8Map path instead.
    if (!IsInputCharset(input_charset) || !IsInputCharset(output_charset)) continue;
    const int c = LetterColumn(input_charset, static_cast<std::uint8_t>(b));
    if (c < 0) continue;
    // For example, a byte in column 3 of the input row becomes column 3's code in the output row
    // and is counted as one letter.
    map.to[i] = LetterCode(output_charset, c);
    map.letter[i] = 1;
  }
  return map;
}

Utf8Map MakeUtf8Map(int input_charset) {
  Utf8Map map{};
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    if (b < 0x80) {
      // Zero bytes are dropped; the rest of ASCII passes as itself.
      map.len[i] = b == 0 ? 0 : 1;
      map.lead[i] = static_cast<std::uint8_t>(b);
      continue;
    }
    // Each letter of the input charset goes straight to its own sequence;
    // every other byte from 0x80 up is dropped.
    const int c = IsInputCharset(input_charset) ? LetterColumn(input_charset, static_cast<std::uint8_t>(b)) : -1;
    if (c < 0) continue;
    // Every input row goes through its column's Windows-1257 code. A letter for which Utf8Sequence
    // gives nothing keeps length 0 and is dropped like any other high byte.
    const auto seq = Utf8Sequence(LetterCode(kWindows1257, c));
    if (!seq) continue;
    map.len[i] = 2;
    map.lead[i] = (*seq)[0];
    map.trail[i] = (*seq)[1];
    map.letter[i] = 1;
  }
  return map;
}

std::uint64_t TranslateBlock(const ByteMap& map, std::uint8_t* data, std::size_t n) {
  return Active().translate(map, data, n);
}

std::size_t EncodeUtf8Block(const Utf8Map& map, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                            std::uint64_t* letters) {
  return Active().encode_utf8(map, in, n, out, letters);
}

void AccumulateHistogram(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  Active().histogram(data, n, hist);
}

void AccumulateHighHistogram(const std::uint8_t* data, std::size_t n, std::array<std::uint64_t, 256>& hist) {
  Active().high_histogram(data, n, hist);
}

int DetectCharset(const std::array<std::uint64_t, 256>& hist) {
  std::uint64_t score[kInputCharsetCount] = {};
  // A byte value that is a letter in several rows adds its count to each of those rows.
  for (int v = 0x80; v <= 0xFF; ++v) {
    const std::uint64_t count = hist[static_cast<std::size_t>(v)];
    for (int r = 0; r < kInputCharsetCount; ++r) {
      if (LetterColumn(r, static_cast<std::uint8_t>(v)) >= 0) score[r] += count;
    }
  }
  int winner = 0;
  std::uint64_t best = 0;
  for (int r = 0; r < kInputCharsetCount; ++r) {
    // The strict comparison keeps the lower index on a tie, and returns 0 when every score is
    // zero.
    if (score[r] > best) {
      best = score[r];
      winner = r;
    }
  }
  return winner;
}

const char* KernelName() { return Active().name; }

}  // namespace vesmira
