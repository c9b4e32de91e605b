// Drives the file converter over real files: the first byte picks the pair of
// charsets, the byte-order mark and the letters alone or every character, the
// rest is the file. The result must be the plain scan's, whatever the bytes,
// or a refusal of exactly the inputs that are Unicode text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/letters/convert_file.h"
#include "tests/support/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static vesmira::test::TempDir dir;
  const int from = data[0] % vesmira::kInputCharsetCount;
  const int to = (data[0] / vesmira::kInputCharsetCount) % vesmira::kCharsetCount;
  const bool bom = (data[0] & 0x80) == 0;
  const bool letters_only = size > 1 && (data[1] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string in_path = dir.File("in"), out_path = dir.File("out");
  vesmira::test::WriteBytes(in_path, input);
  const auto unicode =
      vesmira::ClassifyUnicode({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}, true);
  const auto result = vesmira::ConvertFile(in_path, out_path, {from, to, bom, letters_only});
  if (unicode != vesmira::UnicodeKind::kNone) {
    if (result.status != vesmira::ConvertStatus::kUnicodeInput || result.unicode != unicode) std::abort();
  } else {
    if (result.status != vesmira::ConvertStatus::kOk) std::abort();
    const auto expected = letters_only ? vesmira::test::ReferenceConvert(input, from, to, bom)
                                       : vesmira::test::ReferenceCharacters(input, from, to, bom);
    if (result.letters != expected.letters || result.nearest != expected.nearest ||
        vesmira::test::ReadBytes(out_path) != expected.bytes)
      std::abort();
  }
  const auto detected = vesmira::DetectFileCharset(in_path);
  if (!detected.ok || detected.unicode != unicode || detected.charset < 0 ||
      detected.charset >= vesmira::kInputCharsetCount)
    std::abort();
  return 0;
}
