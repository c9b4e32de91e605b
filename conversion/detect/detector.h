#pragma once
// The converter's detector: which charset a file is written in, how sure it
// is, and the other readings ranked. UTF-8 and ASCII are told by their form,
// UTF-16 by its mark or, less surely, by where its NULs fall;
// the 8-bit code pages by how plausible each reading is as Lithuanian text,
// scored from byte-pair counts taken in one pass (no reading of a long file is
// decoded whole); an input of 4 KiB or less is kept and ranked by trigrams.
// The window's letter-only detection (engine.h) is a different, older rule.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/base/processor.h"
#include "conversion/charsets/charsets.h"

namespace vesmira {

struct DetectCandidate {
  Charset charset;
  double score;  // 0..1
};

struct Detection {
  enum class Kind { kCharset, kAscii, kUnknown, kEmpty } kind = Kind::kUnknown;
  Charset charset = Charset::kAscii;  // the answer when kind is kCharset or kAscii
  std::string_view family;            // e.g. "CP772/CP774/CP775" where members share the letters
  double confidence = 0;              // 0..1
  bool byte_order_mark = false;       // UTF-8 or UTF-16 mark at the start
  std::vector<DetectCandidate> ranked;  // every candidate, best first
  // Why the answer is unknown ("binary data", "no reading is Lithuanian",
  // ...); empty otherwise.
  std::string_view reason;
  // For an 8-bit answer: ln of how much likelier its reading is as Lithuanian
  // than as text of no particular language.
  double evidence = 0;
  // For an 8-bit answer: ln of the odds of its reading against every reading
  // that decodes the bytes otherwise, before the answer is made to earn it.
  double margin = 0;
};

struct DetectCounts;

class Detector {  // one pass; Feed blocks of any size, then Finish
 public:
  Detector();
  // Scans with the kernels of `family` where this processor has them
  // (ChooseKernel), whatever this process chose: for tests.
  explicit Detector(std::string_view family);
  ~Detector();
  Detector(Detector&&) noexcept;
  Detector& operator=(Detector&&) noexcept;

  void Feed(const std::uint8_t* data, std::size_t n);
  // Ends the pass; the detector starts afresh afterwards.
  Detection Finish();

 private:
  std::unique_ptr<DetectCounts> counts_;
  std::size_t (*scan_)(DetectCounts& c, const std::uint8_t* p, std::size_t n);
};

Detection DetectBuffer(std::span<const std::uint8_t> data);

// Below this confidence a conversion without -f stops and asks for it. The
// confidence asks the answer's reading to lead the others clearly, the more
// so the fewer high bytes there are. Measured on held-out tuning lines
// (bench/detect_folds.sh; samples of 16/32/64/128 characters in every
// charset): of the right answers 93.7 %, 98.0 %, 99.7 % and 100 % reach 0.5;
// of the wrong ones 8 in 64 at 16 characters and 1 in 24 at 32 do (they were
// 42 and 14 when the lead alone was the confidence), 1 in 1 at 64.
inline constexpr double kDetectThreshold = 0.5;

// The family whose members hold the eighteen letters at the same bytes
// ("CP772/CP774/CP775"), or empty when the charset shares them with none.
std::string_view CharsetFamily(Charset c);

// Whether reading the input as `from` reads it as the detection found it:
// the same charset, one of its family, or UTF-16 whose mark (or its absence)
// gives the order found. True when the detection names no charset.
bool DetectionAgrees(const Detection& d, Charset from);

namespace detect_internal {
// Bit i set where byte i of the 64 is 0x80..0xFF (high), 0 (nul), or a control
// that text does not hold (control: below 0x20 but tab, line ends, form feed
// and DOS's end mark; and 0x7F). Exposed so both versions can be checked
// against each other.
struct ByteMasks {
  std::uint64_t high = 0, nul = 0, control = 0;
  bool operator==(const ByteMasks&) const = default;
};
ByteMasks Masks64(const std::uint8_t* p);  // as the scan in use takes them
ByteMasks Masks64Portable(const std::uint8_t* p);

// One family's scan of the whole 64-byte chunks of a block (returns where
// the rest starts), and the masks it takes.
struct ScanKernel {
  std::size_t (*scan)(DetectCounts& c, const std::uint8_t* p, std::size_t n);
  ByteMasks (*masks)(const std::uint8_t* p);
};
// Every family, fastest first; the last ("portable") runs everywhere.
std::span<const KernelEntry<ScanKernel>> ScanKernels();
}  // namespace detect_internal

}  // namespace vesmira
