// Drives the file converter over real files: the first byte picks the pair of
// charsets and the byte-order mark, the rest is the file. The result must be
// the plain scan's, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/convert_file.h"
#include "tests/conversion/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static vesmira::test::TempDir dir;
  const int from = data[0] % vesmira::kInputCharsetCount;
  const int to = (data[0] / vesmira::kInputCharsetCount) % vesmira::kCharsetCount;
  const bool bom = (data[0] & 0x80) == 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string in_path = dir.File("in"), out_path = dir.File("out");
  vesmira::test::WriteBytes(in_path, input);
  const auto result = vesmira::ConvertFile(in_path, out_path, {from, to, bom});
  if (result.status != vesmira::ConvertStatus::kOk) std::abort();
  const auto expected = vesmira::test::ReferenceConvert(input, from, to, bom);
  if (result.letters != expected.letters || vesmira::test::ReadBytes(out_path) != expected.bytes) std::abort();
  const auto detected = vesmira::DetectFileCharset(in_path);
  if (!detected.ok || detected.charset < 0 || detected.charset >= vesmira::kInputCharsetCount) std::abort();
  return 0;
}
