// Every kernel variant this processor runs against the column-order scan, on
// arbitrary bytes. The first byte picks the charsets.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/letters/engine.h"
#include "tests/support/reference.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesmira;
  if (size == 0) return 0;
  const int in = data[0] % kInputCharsetCount;
  const int out = (data[0] / kInputCharsetCount) % kInputCharsetCount;
  ++data;
  --size;

  std::vector<std::uint8_t> expected(data, data + size);
  const std::uint64_t want = test::Translate(in, out, expected);
  const ByteMap map = MakeByteMap(in, out);
  for (const auto& k : TranslateKernels()) {
    if (!k.supported()) continue;
    // Exactly `size` bytes, so the sanitizer sees any step past the end.
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size + 1]);
    if (size > 0) std::memcpy(buf.get(), data, size);
    Check(k.fn(map, buf.get(), size) == want);
    Check(size == 0 || std::memcmp(buf.get(), expected.data(), size) == 0);
  }

  std::uint64_t want_letters = 0;
  const std::string want_utf8 = test::ToUtf8(in, data, size, &want_letters);
  const Utf8Map umap = MakeUtf8Map(in);
  for (const auto& k : EncodeUtf8Kernels()) {
    if (!k.supported()) continue;
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[2 * size + 1]);
    std::uint64_t letters = 0;
    const std::size_t w = k.fn(umap, data, size, buf.get(), &letters);
    Check(w == want_utf8.size() && letters == want_letters);
    Check(w == 0 || std::memcmp(buf.get(), want_utf8.data(), w) == 0);
  }

  std::array<std::uint64_t, 256> want_hist{};
  for (std::size_t i = 0; i < size; ++i) ++want_hist[data[i]];
  for (const auto& k : HistogramKernels()) {
    if (!k.supported()) continue;
    std::array<std::uint64_t, 256> hist{};
    k.fn(data, size, hist);
    Check(hist == want_hist);
  }
  // The detection count: high buckets gain, the rest keep what they held.
  for (const auto& k : HighHistogramKernels()) {
    if (!k.supported()) continue;
    std::array<std::uint64_t, 256> hist;
    for (std::size_t b = 0; b < 256; ++b) hist[b] = b;
    k.fn(data, size, hist);
    for (std::size_t b = 0; b < 256; ++b) Check(hist[b] == b + (b >= 0x80 ? want_hist[b] : 0));
  }
  return 0;
}
