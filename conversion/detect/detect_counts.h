#pragma once
// What the detector's pass counts, shared by the pass (detector.cpp) and the
// scoring that reads it (scoring.cpp). Not for use outside conversion/detect.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vesmira {

// Counts taken in the pass. Only bytes 0x80..0xFF and their neighbours are
// looked at: ASCII reads the same in every candidate.
// Taken zeroed from the system rather than cleared: a short file touches few
// of its pages, and clearing all 640 KiB cost more than reading a small file.
struct PairTable {
  std::uint64_t pairs[65536];    // (previous << 8) | next, one of them >= 0x80
  std::uint16_t touched[65536];  // pairs seen, in order, so Finish skips the rest
};
struct FreeTable {
  void operator()(PairTable* t) const { std::free(t); }
};
std::unique_ptr<PairTable, FreeTable> NewPairTable();

struct DetectCounts {
  DetectCounts() = default;
  DetectCounts(const DetectCounts&) = delete;
  DetectCounts& operator=(const DetectCounts&) = delete;
  ~DetectCounts();  // hands the table on, cleared, to the next detection

  std::unique_ptr<PairTable, FreeTable> table = NewPairTable();
  std::uint64_t* pairs = table->pairs;
  std::uint16_t* touched = table->touched;
  std::size_t touched_count = 0;
  std::array<std::uint64_t, 128> high{};  // each byte 0x80..0xFF
  std::uint64_t total = 0, controls = 0, nuls = 0;
  // UTF-16 without a mark: NULs by the parity of their offset, and units of a
  // NUL and a control (U+0000..U+001F but tabs and line ends), big-endian and
  // little-endian.
  std::uint64_t nuls_even = 0, nuls_odd = 0, bad_be = 0, bad_le = 0;
  // A NUL or control that ended a chunk at an even offset: the first half of a unit.
  std::uint64_t edge_at = ~std::uint64_t{0};
  bool edge_nul = false, edge_control = false;
  std::uint8_t head[4] = {};
  std::size_t head_len = 0;
  // A short input whole: its readings are scored letter by letter with trigrams.
  static constexpr std::size_t kShort = 4096;
  std::uint8_t start[kShort];
  std::uint8_t last = '\n';  // the byte before the next block; text starts at a line start
  bool last_waits = false;   // `last` is high and its pair with the next byte is not counted yet
  // UTF-8 form, checked at the high bytes only.
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  std::uint64_t last_high = 0;
  std::uint64_t utf8_valid = 0, utf8_invalid = 0;

  void Pair(std::uint8_t a, std::uint8_t b) {
    const std::uint16_t i = static_cast<std::uint16_t>(a << 8 | b);
    if (pairs[i]++ == 0) touched[touched_count++] = i;
  }
  bool utf8_ruled_out = false;
  std::uint64_t counted = 0;  // high bytes whose pairs were counted
  std::uint64_t chunks = 0;   // 64-byte chunks past the first quarter million high bytes

  inline void Utf8(std::uint8_t b, std::uint64_t pos);
  inline void High(const std::uint8_t* p, std::size_t k, std::size_t n, bool utf8 = true);
};

}  // namespace vesmira
