#pragma once
// Streaming conversion of whole files in blocks of about 1 MiB: constant
// memory whatever the size, 64-bit sizes and counts. Beyond one block a
// second thread writes while the next block is read and converted. Outputs go
// through the safe writer, so a failed run leaves the target as it was.
#include <cstdint>
#include <string>

#include "platform/file_io.h"

namespace vesmira {

struct ConvertOptions {
  int input_charset = 4;   // 0..5
  int output_charset = 6;  // 0..6
  bool byte_order_mark = true;  // UTF-8 output only
};

enum class ConvertStatus { kOk, kInputError, kOutputError };

struct ConvertResult {
  ConvertStatus status = ConvertStatus::kOk;
  std::uint64_t letters = 0;  // letters replaced (UTF-8: letters encoded), each once
  std::string reason;         // the system's reason on failure
};

// Paths are UTF-8. `output_path` may equal `input_path`.
ConvertResult ConvertFile(const std::string& input_path, const std::string& output_path,
                          const ConvertOptions& options);

struct DetectResult {
  bool ok = false;
  int charset = 0;
  std::string reason;
};
DetectResult DetectFileCharset(const std::string& input_path);

// The same over files already open (standard input and output, or a file the
// caller has measured). Reads to the end whatever `size` says (a file still
// growing, a /proc file that says 0); ending before `size` (negative: not
// known) is an input error. On success the
// output is committed; on any failure it is abandoned (the target unchanged).
// `in` is closed once it has been read, before the output replaces its target.
ConvertResult ConvertStream(platform::InputFile& in, std::int64_t size, platform::SafeWriter& out,
                            const ConvertOptions& options);
DetectResult DetectStream(platform::InputFile& in, std::int64_t size);

// Block size of the streaming passes.
constexpr std::size_t kConvertBlockSize = std::size_t{1} << 20;

}  // namespace vesmira
