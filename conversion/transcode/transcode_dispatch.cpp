// The transcoding tables for a pair of charsets, and the choice of kernels.
#include <memory>
#include <mutex>

#include "conversion/transcode/transcode.h"
#include "conversion/transcode/transcode_kernels.h"

namespace vesmira::transcode {
namespace {

using simd::MakeHighRows;

// The avx512 family takes the AVX2 kernels where it has none of its own.
const Kernels kFamilies[] = {
#ifdef VESMIRA_X86_KERNELS
    {"avx512", processor::HasVbmi2, avx512::Map8, avx512::ToUtf8, avx512::FromUtf8, avx2::ValidateUtf8,
     avx2::CountLines},
    {"avx2", processor::HasAvx2, avx2::Map8, avx2::ToUtf8, avx2::FromUtf8, avx2::ValidateUtf8, avx2::CountLines},
#endif
    {"portable", processor::Always, portable::Map8, portable::ToUtf8, portable::FromUtf8, portable::ValidateUtf8,
     portable::CountLines},
};

}  // namespace

std::span<const Kernels> TranscodeKernelFamilies() { return kFamilies; }

const Kernels& ActiveTranscodeKernels() {
  // A function-local static, so the family is chosen once, on the first call, and every later call
  // returns the same reference.
  static const Kernels& chosen = ChooseKernel(TranscodeKernelFamilies(), processor::WantedFamily(), &Kernels::name);
  return chosen;
}

// Builds the byte-for-byte table between two 8-bit charsets by decoding each of the 256 input
// bytes to a code point and encoding that code point in the output charset.
Map8 MakeMap8(Charset from, Charset to) {
  Map8 m{};
  const auto& dec = DecodeTable(from);
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = dec[static_cast<std::size_t>(b)];
    // A byte undefined in the input skips encoding, and any negative result is taken as "no byte
    // in the output"; both end up slow.
    const int out = cp == kUndefinedChar ? -1 : EncodeChar(to, cp);
    // The kernels tell a slow byte by its sign bit: a high byte that came out
    // below 0x80 (no charset has one) would go to the driver's slow path.
    const bool slow = out < 0 || (b >= 0x80) != (out >= 0x80);
    // A slow byte keeps itself in `to`, so `to` always holds a byte; the driver decides what to do
    // with it.
    m.to[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(out < 0 ? b : out);
    m.slow[static_cast<std::size_t>(b)] = slow ? 1 : 0;
    // For example, a high byte whose character encodes to 0xE6 gets fast = 0xE6 with its sign bit
    // set, while an unmappable high byte gets fast = 0, so a kernel tells them apart by that bit
    // alone.
    m.fast[static_cast<std::size_t>(b)] = slow ? 0 : static_cast<std::uint8_t>(out);
  }
  // Only the upper half goes into the row layout, since bytes below 0x80 map to themselves.
  m.fast_rows = MakeHighRows(m.fast.data() + 128);
  return m;
}

// Precomputes the UTF-8 bytes of every input byte. For example, U+0105 gives 0xC4 0x85, stored as
// seq = 0x85C4 with len 2, lowest byte first.
ToUtf8 MakeToUtf8(Charset from) {
  ToUtf8 m{};
  const auto& dec = DecodeTable(from);
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = dec[static_cast<std::size_t>(b)];
    std::uint32_t seq = 0;
    std::uint8_t len = 0;
    if (cp == kUndefinedChar) {
    } else if (cp < 0x80) {
      seq = cp;
      len = 1;
    } else if (cp < 0x800) {
      seq = (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8);
      len = 2;
    } else {
      seq = (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | ((0x80 | (cp & 0x3F)) << 16);
      len = 3;
    }
    m.seq[static_cast<std::size_t>(b)] = seq;
    m.len[static_cast<std::size_t>(b)] = len;
  }
  // Only two-byte sequences fill lead and trail; lengths 0, 1 and 3 leave 0 there, so a zero lead
  // sends that byte off the two-byte path.
  std::uint8_t lead[128], trail[128];
  for (int i = 0; i < 128; ++i) {
    const auto b = static_cast<std::size_t>(128 + i);
    lead[i] = m.len[b] == 2 ? static_cast<std::uint8_t>(m.seq[b]) : 0;
    trail[i] = m.len[b] == 2 ? static_cast<std::uint8_t>(m.seq[b] >> 8) : 0;
  }
  m.lead_rows = MakeHighRows(lead);
  m.trail_rows = MakeHighRows(trail);
  for (int i = 0; i < 128; ++i) {
    m.lead2[static_cast<std::size_t>(i)] = lead[i];
    m.trail2[static_cast<std::size_t>(i)] = trail[i];
    const auto b = static_cast<std::size_t>(128 + i);
    // These copy the bytes regardless of length; an undefined byte has seq 0 and len 0, so all
    // four entries are 0.
    m.byte1[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m.seq[b]);
    m.byte2[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m.seq[b] >> 8);
    m.byte3[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m.seq[b] >> 16);
    m.len_high[static_cast<std::size_t>(i)] = m.len[b];
  }
  return m;
}

// `two` covers every code point below U+0800, ASCII included, and keeps a negative encode result
// as -1 in its int16 slot.
FromUtf8 MakeFromUtf8(Charset to) {
  FromUtf8 m{};
  for (char32_t cp = 0; cp < 0x800; ++cp) m.two[cp] = static_cast<std::int16_t>(EncodeChar(to, cp));
  for (char32_t cp = kThreeFirst; cp < kThreeEnd; ++cp) {
    const int b = EncodeChar(to, cp);
    // Any result below 0x80, -1 included, becomes 0, so 0 alone means "not held".
    m.three[cp - kThreeFirst] = static_cast<std::uint8_t>(b < 0x80 ? 0 : b);  // never below 0x80
  }
  std::uint8_t lo[128], hi[128];
  for (int x = 0; x < 128; ++x) {
    // lo covers U+0080..U+00FF and hi covers U+0100..U+017F; a missing byte becomes 0.
    const int a = m.two[static_cast<std::size_t>(0x80 + x)];
    const int b = m.two[static_cast<std::size_t>(0x100 + x)];
    lo[x] = static_cast<std::uint8_t>(a < 0 ? 0 : a);
    hi[x] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
  }
  m.lo_rows = MakeHighRows(lo);
  m.hi_rows = MakeHighRows(hi);
  // two_bytes[cp - 0x80] equals two[cp] for every held cp in U+0080..U+017F.
  for (int x = 0; x < 128; ++x) {
    m.two_bytes[static_cast<std::size_t>(x)] = lo[x];
    m.two_bytes[static_cast<std::size_t>(128 + x)] = hi[x];
  }
  return m;
}

namespace {

// Builds each slot's table lazily. call_once runs make() once per slot even under concurrent
// callers; if make() throws, the flag stays unset and the next call retries. References stay valid
// as long as the Kept object, which is a function-local static.
template <class Table, std::size_t kCount>
class Kept {
 public:
  template <class Make>
  const Table& Get(std::size_t at, Make make) {
    std::call_once(once_[at], [&] { tables_[at] = std::make_unique<const Table>(make()); });
    return *tables_[at];
  }

 private:
  std::once_flag once_[kCount];
  std::unique_ptr<const Table> tables_[kCount];
};

constexpr auto kKinds = static_cast<std::size_t>(kCharsetKinds);

}  // namespace

const Map8& Map8For(Charset from, Charset to) {
  static Kept<Map8, kKinds * kKinds> kept;
  // One slot for each ordered pair: from * kKinds + to, so (2, 3) and (3, 2) are separate tables.
  return kept.Get(static_cast<std::size_t>(from) * kKinds + static_cast<std::size_t>(to),
                  [&] { return MakeMap8(from, to); });
}

const ToUtf8& ToUtf8For(Charset from) {
  static Kept<ToUtf8, kKinds> kept;
  return kept.Get(static_cast<std::size_t>(from), [&] { return MakeToUtf8(from); });
}

const FromUtf8& FromUtf8For(Charset to) {
  static Kept<FromUtf8, kKinds> kept;
  return kept.Get(static_cast<std::size_t>(to), [&] { return MakeFromUtf8(to); });
}

}  // namespace vesmira::transcode

namespace vesmira {
// Reports the name of the family that ActiveTranscodeKernels chose.
const char* TranscodeKernelName() { return transcode::ActiveTranscodeKernels().name; }
}  // namespace vesmira
