#pragma once
// Streaming conversion of whole files in blocks of about 1 MiB: constant
// memory whatever the size, 64-bit sizes and counts. Beyond one block a
// second thread writes while the next block is read and converted. Outputs go
// through the safe writer, so a failed run leaves the target as it was.
#include <cstdint>
#include <string>

#include "conversion/charsets/charsets.h"
#include "conversion/letters/unicode_probe.h"
#include "platform/file_io.h"

namespace vesmira {

// The code page that converts each of the window's rows whole (the list's
// first where a row names several): ASCII, CP775, CP770, CP771,
// WINDOWS-1257, ISO-8859-4, UTF-8.
Charset WindowRowCharset(int index);  // 0..6

// The window's conversion converts every character through its rows' code
// pages: what the output cannot hold becomes its nearest text, a byte the
// input leaves undefined U+FFFD (UTF-8) or "?". ASCII as input to an 8-bit
// output, and a row to itself, copy every byte, as nothing is known to
// convert. `letters_only` replaces the eighteen letters alone and leaves
// every other byte as it is (drops it from UTF-8).
struct ConvertOptions {
  int input_charset = 4;   // 0..5
  int output_charset = 6;  // 0..6
  bool byte_order_mark = true;  // UTF-8 output only
  bool letters_only = false;
};

// kUnicodeInput: the input is UTF-8 or UTF-16 text (see `unicode`), which an
// 8-bit reading would destroy; nothing is written.
enum class ConvertStatus { kOk, kInputError, kOutputError, kUnicodeInput };

struct ConvertResult {
  ConvertStatus status = ConvertStatus::kOk;
  std::uint64_t letters = 0;  // letters of the input charset met, each once
  std::uint64_t nearest = 0;  // characters written as nearest text, undefined bytes as U+FFFD or "?"
  UnicodeKind unicode = UnicodeKind::kNone;
  std::string reason;         // the system's reason on failure
};

// Paths are UTF-8. `output_path` may equal `input_path`.
ConvertResult ConvertFile(const std::string& input_path, const std::string& output_path,
                          const ConvertOptions& options);

// `unicode` set: the input is Unicode text and no charset was chosen.
struct DetectResult {
  bool ok = false;
  int charset = 0;
  UnicodeKind unicode = UnicodeKind::kNone;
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
