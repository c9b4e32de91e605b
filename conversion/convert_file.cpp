/*
 * Converts a file to another charset, or guesses its charset, reading it block by block in buffers
 * of kConvertBlockSize. ConvertFile and DetectFileCharset open and measure the input, then pass it
 * to ConvertStream or DetectStream. Those loop on ReadBlock until the measured size is reached or
 * a read returns nothing. For 8-bit output each block is translated in place and written at the
 * same length; for UTF-8 output each block is encoded into a second buffer twice the block's size.
 * Every failure aborts the SafeWriter, and success commits it only after the input is closed.
 */
#include "conversion/convert_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "conversion/catalogue.h"
#include "conversion/engine.h"

namespace vesmira {
namespace {

using platform::InputFile;
using platform::SafeWriter;

// Never returns null: when memory runs out, it prints a message to stdout and ends the process
// with status 1.
std::unique_ptr<std::uint8_t[]> AllocateOrDie(std::size_t n) {
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[n]);
  if (!block) {
    std::fputs("Not enough memory to allocate buffer\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  return block;
}

// Reads the next block: exactly min(capacity, remaining) bytes when the size
// is known (fewer means the file ended early), else whatever comes, 0 at end.
// Returns -1 on failure with `reason` set.
std::int64_t ReadBlock(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::int64_t size,
                       std::int64_t done, std::string* reason) {
  std::size_t want = capacity;
  // With a known size, the request stops at the end of the file. For example, with size 2.5 MiB
  // and done 2 MiB, the request is 0.5 MiB rather than the full 1 MiB block.
  if (size >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(capacity), size - done));
  std::size_t filled = 0;
  while (filled < want) {
    const std::int64_t got = in.Read(buffer + filled, want - filled, reason);
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (size < 0) break;  // unknown size: hand on what the pipe gave
  }
  // For example, if 1000 bytes were expected and only 600 came, the reason reads "the file ended
  // after 600 of 1000 bytes".
  if (size >= 0 && filled < want) {
    *reason = "the file ended after " + std::to_string(done + static_cast<std::int64_t>(filled)) +
              " of " + std::to_string(size) + " bytes";
    return -1;
  }
  return static_cast<std::int64_t>(filled);
}

bool ValidOptions(const ConvertOptions& options) {
  return IsInputCharset(options.input_charset) && IsOutputCharset(options.output_charset);
}

}  // namespace

ConvertResult ConvertStream(InputFile& in, std::int64_t size, SafeWriter& out, const ConvertOptions& options) {
  ConvertResult result;
  // Every failure abandons the output and reports zero letters, so a count is only ever returned
  // for committed output.
  auto fail = [&](ConvertStatus status) {
    out.Abort();
    result.status = status;
    result.letters = 0;
    return result;
  };
  // Checked before anything is allocated or written, so bad options never touch the target.
  if (!ValidOptions(options)) {
    result.reason = "charset index out of range";
    return fail(ConvertStatus::kOutputError);
  }

  const bool utf8 = options.output_charset == kUtf8;
  auto input = AllocateOrDie(kConvertBlockSize);
  std::unique_ptr<std::uint8_t[]> output;
  ByteMap byte_map{};
  Utf8Map utf8_map{};
  if (utf8) {
    // The output buffer is sized for two bytes per input byte, the length of each letter's UTF-8
    // form.
    output = AllocateOrDie(2 * kConvertBlockSize);
    utf8_map = MakeUtf8Map(options.input_charset);
    // The byte order mark goes out before the first block, and only for UTF-8 output.
    if (options.byte_order_mark &&
        !out.Write(kByteOrderMark.data(), kByteOrderMark.size(), &result.reason)) {
      return fail(ConvertStatus::kOutputError);
    }
  } else {
    // 8-bit output needs no second buffer: each byte maps to one byte, so a block is translated
    // where it lies.
    byte_map = MakeByteMap(options.input_charset, options.output_charset);
  }

  std::int64_t done = 0;
  std::uint64_t letters = 0;
  for (;;) {
    // With a known size, bytes beyond it are never read.
    if (size >= 0 && done >= size) break;
    const std::int64_t got = ReadBlock(in, input.get(), kConvertBlockSize, size, done, &result.reason);
    if (got < 0) return fail(ConvertStatus::kInputError);
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    done += got;
    bool written;
    if (utf8) {
      const std::size_t bytes = EncodeUtf8Block(utf8_map, input.get(), n, output.get(), &letters);
      written = out.Write(output.get(), bytes, &result.reason);
    } else {
      // TranslateBlock rewrites `input` in place, so the write below must come after it.
      letters += TranslateBlock(byte_map, input.get(), n);
      written = out.Write(input.get(), n, &result.reason);
    }
    if (!written) return fail(ConvertStatus::kOutputError);
  }
  // Everything is read: let go of the input before the output may replace it
  // (Windows cannot replace a file that is still open).
  in.Close();
  if (!out.Commit(&result.reason)) return fail(ConvertStatus::kOutputError);
  result.letters = letters;
  return result;
}

DetectResult DetectStream(InputFile& in, std::int64_t size) {
  DetectResult result;
  auto buffer = AllocateOrDie(kConvertBlockSize);
  // One histogram is kept across every block, so the guess covers the whole file.
  std::array<std::uint64_t, 256> histogram{};
  std::int64_t done = 0;
  for (;;) {
    if (size >= 0 && done >= size) break;
    const std::int64_t got = ReadBlock(in, buffer.get(), kConvertBlockSize, size, done, &result.reason);
    // On a read failure, the result stays ok = false and carries the reason.
    if (got < 0) return result;
    if (got == 0) break;
    done += got;
    AccumulateHighHistogram(buffer.get(), static_cast<std::size_t>(got), histogram);
  }
  result.charset = DetectCharset(histogram);
  result.ok = true;
  return result;
}

ConvertResult ConvertFile(const std::string& input_path, const std::string& output_path,
                          const ConvertOptions& options) {
  ConvertResult result;
  // Checked before either file is opened, so bad options leave both paths untouched.
  if (!ValidOptions(options)) {
    result.status = ConvertStatus::kOutputError;
    result.reason = "charset index out of range";
    return result;
  }
  InputFile in;
  if (!in.Open(input_path, &result.reason)) {
    result.status = ConvertStatus::kInputError;
    return result;
  }
  const std::int64_t size = in.Size(&result.reason);
  // Here a negative size means the measuring failed, not that the size is unknown as ConvertStream
  // reads it.
  if (size < 0) {
    result.status = ConvertStatus::kInputError;
    return result;
  }
  SafeWriter out;
  // The output is opened only after the input has been opened and measured.
  if (!out.Open(output_path, &result.reason)) {
    result.status = ConvertStatus::kOutputError;
    return result;
  }
  return ConvertStream(in, size, out, options);
}

DetectResult DetectFileCharset(const std::string& input_path) {
  DetectResult result;
  InputFile in;
  // Any failure to open or measure returns ok = false with the system's reason.
  if (!in.Open(input_path, &result.reason)) return result;
  const std::int64_t size = in.Size(&result.reason);
  if (size < 0) return result;
  return DetectStream(in, size);
}

}  // namespace vesmira
