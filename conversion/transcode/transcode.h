#pragma once
// Full conversion: every character of every charset in charsets.h, UTF-8
// and UTF-16 both ways, with a policy for what the output cannot hold or the input does
// not define. The window's letter-only conversion stays in convert_file.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "conversion/charsets/charsets.h"

namespace vesmira {


// kStop: the first problem ends the run, nothing is written (iconv's way).
// kDrop: such characters and invalid bytes are left out and counted.
// kTranslit: the nearest ASCII text is written ("„" -> '"', "€" -> "EUR",
// letters without their marks; see scripts/gen_translit_table.py); "?" where
// there is none; an invalid input sequence becomes U+FFFD in UTF-8 and
// UTF-16, "?" else.
enum class Unmappable { kStop, kDrop, kTranslit };
// kLf: CR LF becomes LF. kCrlf: a LF without CR becomes CR LF. A lone CR is
// kept by both.
enum class LineEnds { kKeep, kLf, kCrlf };

struct TranscodeOptions {
  Charset from = Charset::kWindows1257;
  Charset to = Charset::kUtf8;
  Unmappable policy = Unmappable::kStop;
  bool byte_order_mark = false;      // UTF-8, UTF-16LE and UTF-16BE output (UTF-16 has it always)
  LineEnds eol = LineEnds::kKeep;
  std::function<void(std::uint64_t bytes_read)> progress;  // called once per block, may be empty
  // Sees each input block as read, before it is converted; may be empty.
  std::function<void(std::span<const std::uint8_t> block)> inspect;
};

struct TranscodeProblem {            // the first character/byte that stopped or was replaced
  std::uint64_t offset = 0;          // byte offset in the input
  std::uint64_t line = 1, column = 1;  // 1-based; column counts characters
  char32_t code_point = kUndefinedChar;  // the character, when there is one
  std::string bytes;                 // the input bytes at fault (for invalid input)
  bool invalid_input = false;        // true: bytes not valid in `from`; false: `to` cannot hold it
};

// "line 3, column 7: \"€\" (U+20AC) cannot be written in ASCII" or
// "line 1, column 4: invalid UTF-8 (bytes F0 28)"
std::string DescribeProblem(const TranscodeProblem& p, Charset from, Charset to);
// Its parts, for a caller that words the sentence in another language: the
// character as shown ("\"€\" (U+20AC)"; a control by its number alone, as it
// would act on the terminal) and the bytes at fault (" F0 28").
std::string ProblemCharacter(const TranscodeProblem& p);
std::string ProblemBytes(const TranscodeProblem& p);

// kUnmappable: the stop policy met a problem (invalid input included); see `problem`.
enum class TranscodeStatus { kOk, kInputError, kOutputError, kUnmappable };

struct TranscodeResult {
  TranscodeStatus status = TranscodeStatus::kOk;
  std::string reason;                // system's reason for input/output errors
  std::uint64_t bytes_in = 0, bytes_out = 0;
  std::uint64_t dropped = 0;         // characters dropped (policy kDrop)
  std::uint64_t transliterated = 0;  // characters approximated (policy kTranslit or ASCII letters)
  std::uint64_t ascii_letters = 0;   // of those, the eighteen letters written by the ASCII row
  std::optional<TranscodeProblem> problem;
  bool identical = false;            // output bytes == input bytes
  std::uint64_t bytes_written = 0;   // on a failure: what had reached the output (a stream keeps it)
};

// Converts memory (the files' own pass is conversion/files/transcode_file.h):
// appends to *out; on kUnmappable *out is as it was.
TranscodeResult TranscodeBuffer(std::span<const std::uint8_t> in, std::string* out,
                                const TranscodeOptions& options);

// Input block of the streaming pass.
constexpr std::size_t kTranscodeBlockSize = std::size_t{1} << 20;

// The kernel family in use ("avx512", "avx2", "portable"); VESMIRA_KERNEL=<name> forces
// one this processor has.
const char* TranscodeKernelName();

}  // namespace vesmira
