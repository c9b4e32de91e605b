#pragma once
// Streaming conversion of whole files in blocks of about 1 MiB: constant
// memory whatever the size, 64-bit sizes and counts. Outputs go through the
// safe writer, so a failed run leaves the target as it was.
#include <cstdint>
#include <string>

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

}  // namespace vesmira
