#include "conversion/files/transcode_file.h"
#include "conversion/letters/convert_file.h"
#include "language/texts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>

#include "conversion/charsets/catalogue.h"
#include "conversion/files/block_writer.h"
#include "conversion/letters/engine.h"
#include "conversion/transcode/transcode.h"

namespace vesmira {
namespace {

using platform::InputFile;
using platform::SafeWriter;

// A buffer that cannot be had ends the run with std::bad_alloc, as any
// allocation would: what that means is the program's to say.
std::unique_ptr<std::uint8_t[]> AllocateBlock(std::size_t n) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]); }

// Reads the next block: a full one unless the input ends first, 0 at its end.
// The measured size only tells a file that shrank (it ends before that size:
// an error); data beyond it, from a file still growing or one in /proc that
// says 0, is read too. A pipe hands on what it has. Returns -1 on failure
// with `reason` set.
std::int64_t ReadBlock(InputFile& in, std::uint8_t* buffer, std::size_t capacity, std::int64_t size,
                       std::int64_t done, std::string* reason) {
  std::size_t filled = 0;
  while (filled < capacity) {
    const std::int64_t got = in.Read(buffer + filled, capacity - filled, reason);
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (size < 0) break;  // unknown size: hand on what the pipe gave
  }
  if (size >= 0 && done + static_cast<std::int64_t>(filled) < size && filled < capacity) {
    *reason = language::TrFormat("the file ended after {0} of {1} bytes",
                                 {std::to_string(done + static_cast<std::int64_t>(filled)), std::to_string(size)});
    return -1;
  }
  return static_cast<std::int64_t>(filled);
}

bool ValidOptions(const ConvertOptions& options) {
  return IsInputCharset(options.input_charset) && IsOutputCharset(options.output_charset);
}

// Letters only, or every byte as it is: one table per pair of rows.
ConvertResult ConvertByLetters(InputFile& in, std::int64_t size, SafeWriter& out, const ConvertOptions& options) {
  ConvertResult result;
  auto fail = [&](ConvertStatus status) {
    out.Abort();
    result.status = status;
    result.letters = 0;
    return result;
  };
  const bool utf8 = options.output_charset == kUtf8;
  ByteMap byte_map{};
  Utf8Map utf8_map{};
  std::unique_ptr<std::uint8_t[]> input;  // UTF-8 reads here and encodes into the sink's buffers
  if (utf8) {
    input = AllocateBlock(kConvertBlockSize);
    utf8_map = MakeUtf8Map(options.input_charset);
    if (options.byte_order_mark &&
        !out.Write(kByteOrderMark.data(), kByteOrderMark.size(), &result.reason)) {
      return fail(ConvertStatus::kOutputError);
    }
  } else {
    byte_map = MakeByteMap(options.input_charset, options.output_charset);  // converts in place
  }

  std::int64_t done = 0;
  std::uint64_t letters = 0;
  UnicodeSniffer sniffer;
  bool input_failed = false;
  std::string input_reason;
  BlockWriter sink(out, utf8 ? 2 * kConvertBlockSize : kConvertBlockSize);
  for (;;) {
    std::uint8_t* buffer = sink.Acquire();
    if (!buffer) break;  // a write failed: reading on would be wasted
    std::uint8_t* read_into = utf8 ? input.get() : buffer;
    const std::int64_t got = ReadBlock(in, read_into, kConvertBlockSize, size, done, &input_reason);
    if (got < 0) {
      input_failed = true;
      break;
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    done += got;
    sniffer.Feed({read_into, n});
    if (utf8) {
      sink.Submit(EncodeUtf8Block(utf8_map, read_into, n, buffer, &letters));
    } else {
      letters += TranslateBlock(byte_map, buffer, n);
      sink.Submit(n);
    }
  }
  // The blocks read before a failed read are still written, as they would be
  // one after the other, so a write failure among them is the one reported.
  if (!sink.Finish(&result.reason)) return fail(ConvertStatus::kOutputError);
  if (input_failed) {
    result.reason = std::move(input_reason);
    return fail(ConvertStatus::kInputError);
  }
  result.unicode = sniffer.Result();
  if (result.unicode != UnicodeKind::kNone) return fail(ConvertStatus::kUnicodeInput);
  // Everything is read: let go of the input before the output may replace it
  // (Windows cannot replace a file that is still open).
  in.Close();
  if (!out.Commit(&result.reason)) return fail(ConvertStatus::kOutputError);
  result.letters = letters;
  return result;
}

// Every character, through the rows' code pages.
ConvertResult ConvertCharacters(InputFile& in, std::int64_t size, SafeWriter& out, const ConvertOptions& options) {
  TranscodeOptions t;
  t.from = WindowRowCharset(options.input_charset);
  t.to = WindowRowCharset(options.output_charset);
  t.policy = Unmappable::kTranslit;
  t.byte_order_mark = options.output_charset == kUtf8 && options.byte_order_mark;
  std::array<std::uint64_t, 256> histogram{};
  UnicodeSniffer sniffer;
  t.inspect = [&](std::span<const std::uint8_t> block) {
    AccumulateHighHistogram(block.data(), block.size(), histogram);
    sniffer.Feed(block);
  };
  TranscodeResult converted = TranscodeStream(in, out, t);
  ConvertResult result;
  result.reason = std::move(converted.reason);
  auto fail = [&](ConvertStatus status) {
    out.Abort();
    result.status = status;
    return result;
  };
  if (converted.status == TranscodeStatus::kInputError) return fail(ConvertStatus::kInputError);
  if (converted.status != TranscodeStatus::kOk) return fail(ConvertStatus::kOutputError);
  // A file that shrank while it was read must not pass as whole.
  if (size >= 0 && converted.bytes_in < static_cast<std::uint64_t>(size)) {
    result.reason = "the file ended after " + std::to_string(converted.bytes_in) + " of " + std::to_string(size) +
                    " bytes";
    return fail(ConvertStatus::kInputError);
  }
  result.unicode = sniffer.Result();
  if (result.unicode != UnicodeKind::kNone) return fail(ConvertStatus::kUnicodeInput);
  if (!out.Commit(&result.reason)) return fail(ConvertStatus::kOutputError);
  if (options.input_charset != kAscii) {
    for (int c = 0; c < kLetterCount; ++c) result.letters += histogram[LetterCode(options.input_charset, c)];
  }
  result.nearest = converted.transliterated - converted.ascii_letters;
  return result;
}

}  // namespace

Charset WindowRowCharset(int index) {
  static constexpr Charset kRowCharsets[] = {Charset::kAscii,       Charset::kCp775,     Charset::kCp770,
                                             Charset::kCp771,       Charset::kWindows1257, Charset::kIso8859_4,
                                             Charset::kUtf8};
  return kRowCharsets[index];
}

ConvertResult ConvertStream(InputFile& in, std::int64_t size, SafeWriter& out, const ConvertOptions& options) {
  if (!ValidOptions(options)) {
    out.Abort();
    ConvertResult result;
    result.status = ConvertStatus::kOutputError;
    result.reason = "charset index out of range";
    return result;
  }
  // Nothing is known to convert from ASCII into another 8-bit row, or from a
  // row into itself: every byte stays.
  const bool bytes_stay = options.output_charset != kUtf8 &&
                          (options.input_charset == kAscii || options.input_charset == options.output_charset);
  if (options.letters_only || bytes_stay) return ConvertByLetters(in, size, out, options);
  return ConvertCharacters(in, size, out, options);
}

DetectResult DetectStream(InputFile& in, std::int64_t size) {
  DetectResult result;
  auto buffer = AllocateBlock(kConvertBlockSize);
  std::array<std::uint64_t, 256> histogram{};
  UnicodeSniffer sniffer;
  std::int64_t done = 0;
  for (;;) {
    const std::int64_t got = ReadBlock(in, buffer.get(), kConvertBlockSize, size, done, &result.reason);
    if (got < 0) return result;
    if (got == 0) break;
    done += got;
    AccumulateHighHistogram(buffer.get(), static_cast<std::size_t>(got), histogram);
    sniffer.Feed({buffer.get(), static_cast<std::size_t>(got)});
  }
  result.ok = true;
  result.unicode = sniffer.Result();
  if (result.unicode == UnicodeKind::kNone) result.charset = DetectCharset(histogram);
  return result;
}

ConvertResult ConvertFile(const std::string& input_path, const std::string& output_path,
                          const ConvertOptions& options) {
  ConvertResult result;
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
  if (size < 0) {
    result.status = ConvertStatus::kInputError;
    return result;
  }
  SafeWriter out;
  if (!out.Open(output_path, &result.reason)) {
    result.status = ConvertStatus::kOutputError;
    return result;
  }
  return ConvertStream(in, size, out, options);
}

DetectResult DetectFileCharset(const std::string& input_path) {
  DetectResult result;
  InputFile in;
  if (!in.Open(input_path, &result.reason)) return result;
  const std::int64_t size = in.Size(&result.reason);
  if (size < 0) return result;
  return DetectStream(in, size);
}

}  // namespace vesmira
