#include "conversion/files/detect_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>


namespace vesmira {

bool DetectInput(platform::InputFile& in, Detection* out, std::string* reason) {
  Detector det;
  // Small enough to stay in the cache between the copy from the kernel and the
  // scan, large enough that the calls themselves cost little (measured). On a
  // page boundary: the kernel's copy into a buffer that is not runs far slower.
  constexpr std::size_t kBlock = 256 << 10;
  constexpr std::align_val_t kPage{4096};
  struct FreePage {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, kPage); }
  };
  const std::unique_ptr<std::uint8_t[], FreePage> buf(static_cast<std::uint8_t*>(::operator new[](kBlock, kPage)));
  for (;;) {
    const std::int64_t got = in.Read(buf.get(), kBlock, reason);
    if (got < 0) return false;
    if (got == 0) break;
    det.Feed(buf.get(), static_cast<std::size_t>(got));
  }
  *out = det.Finish();
  return true;
}

}  // namespace vesmira
