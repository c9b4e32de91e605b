// The detector on arbitrary bytes: the same answer whatever the blocks, scores
// in range and ranked best first, the fast byte masks equal to the plain ones.
// The first byte picks the block size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conversion/detect/detector.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesmira;
  if (size == 0) return 0;
  const std::size_t block = data[0] % 67 + 1;
  ++data;
  --size;

  const Detection whole = DetectBuffer({data, size});
  Check(whole.confidence >= 0 && whole.confidence <= 1);
  for (std::size_t i = 0; i < whole.ranked.size(); ++i) {
    Check(whole.ranked[i].score >= 0 && whole.ranked[i].score <= 1);
    Check(i == 0 || whole.ranked[i - 1].score >= whole.ranked[i].score);
  }
  if (whole.kind == Detection::Kind::kCharset) Check(!whole.ranked.empty() && whole.ranked[0].charset == whole.charset);
  if (whole.kind == Detection::Kind::kEmpty) Check(size == 0);

  Detector det;
  for (std::size_t i = 0; i < size; i += block) det.Feed(data + i, std::min(block, size - i));
  const Detection parts = det.Finish();
  Check(parts.kind == whole.kind && parts.charset == whole.charset &&
        parts.confidence == whole.confidence && parts.byte_order_mark == whole.byte_order_mark);

  for (std::size_t i = 0; i + 64 <= size; i += 64)
    Check(detect_internal::Masks64(data + i) == detect_internal::Masks64Portable(data + i));
  return 0;
}
