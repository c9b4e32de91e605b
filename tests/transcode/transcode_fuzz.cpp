// Fuzzes TranscodeBuffer: any bytes, any pair, any policy and line ends.
// Checks what must hold whatever the input: UTF-8 output is valid UTF-8,
// a stop writes nothing, -c and translit never stop, UTF-16 output is valid
// UTF-16, and 8-bit or UTF-16 input that went to UTF-8 comes back byte for
// byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/transcode/transcode.h"

namespace {

bool ValidUtf8(const std::string& s) {
  std::string out;
  vesmira::TranscodeOptions o;
  o.from = vesmira::Charset::kUtf8;
  o.to = vesmira::Charset::kUtf8;
  const auto r = vesmira::TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, &out, o);
  // A leading mark is skipped: compare past it.
  return r.status == vesmira::TranscodeStatus::kOk && s.size() - out.size() <= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesmira;
  if (size < 2) return 0;
  TranscodeOptions o;
  o.from = static_cast<Charset>(data[0] % kCharsetKinds);
  o.to = static_cast<Charset>((data[0] / kCharsetKinds) % kCharsetKinds);
  o.policy = static_cast<Unmappable>(data[1] % 3);
  o.eol = static_cast<LineEnds>((data[1] / 3) % 3);
  o.byte_order_mark = (data[1] / 9) % 2;
  const std::span<const std::uint8_t> in(data + 2, size - 2);
  std::string out;
  const TranscodeResult r = TranscodeBuffer(in, &out, o);
  if (r.status == TranscodeStatus::kUnmappable) {
    if (o.policy != Unmappable::kStop || !out.empty() || !r.problem) std::abort();
    if (r.problem->offset >= in.size()) std::abort();
    return 0;
  }
  if (r.status != TranscodeStatus::kOk || r.bytes_in != in.size() || r.bytes_out != out.size()) std::abort();
  if (r.identical && std::string(reinterpret_cast<const char*>(in.data()), in.size()) != out) std::abort();
  if (o.to == Charset::kUtf8 && !ValidUtf8(out)) std::abort();
  if (o.to == Charset::kAscii)
    for (unsigned char c : out)
      if (c >= 0x80) std::abort();
  // UTF-16 output reads back as valid UTF-16.
  if (IsUtf16(o.to)) {
    TranscodeOptions back;
    back.from = o.to;
    back.to = Charset::kUtf8;
    std::string text;
    if (out.size() % 2 != 0 ||
        TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}, &text, back).status !=
            TranscodeStatus::kOk)
      std::abort();
  }
  // UTF-16 in either order that went to UTF-8 comes back, but for a leading mark.
  if ((o.from == Charset::kUtf16Le || o.from == Charset::kUtf16Be) && o.to == Charset::kUtf8 &&
      o.eol == LineEnds::kKeep && r.dropped == 0 && r.transliterated == 0) {
    TranscodeOptions back;
    back.from = Charset::kUtf8;
    back.to = o.from;
    std::string again;
    TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}, &again, back);
    std::string want(reinterpret_cast<const char*>(in.data()), in.size());
    // The input's mark goes. Read back, the UTF-8 loses its own leading mark:
    // the one written, or else a U+FEFF that starts the text.
    const char* feff = o.from == Charset::kUtf16Le ? "\xFF\xFE" : "\xFE\xFF";
    const auto starts_marked = [&] { return want.size() >= 2 && want.compare(0, 2, feff) == 0; };
    if (starts_marked()) want.erase(0, 2);
    if (!o.byte_order_mark && starts_marked()) want.erase(0, 2);
    if (again != want) std::abort();
  }
  if (IsEightBit(o.from) && o.to == Charset::kUtf8 && o.eol == LineEnds::kKeep && r.dropped == 0 &&
      r.transliterated == 0) {
    TranscodeOptions back;
    back.from = Charset::kUtf8;
    back.to = o.from;
    std::string again;
    TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}, &again, back);
    if (again != std::string(reinterpret_cast<const char*>(in.data()), in.size())) std::abort();
  }
  return 0;
}
