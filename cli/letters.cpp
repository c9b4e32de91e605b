/*
 * Runs --letters-only and --window. Detection prints each input's list text, and listing prints
 * every list row with its index. Conversion chooses the target, refuses a file that already starts
 * with the UTF-8 mark, and detects the input charset when -f is missing. It then reads the date,
 * opens the input, makes the backup, opens the writer, converts the stream and reports.
 * LettersCharset maps what the user typed to a list row.
 */
#include "cli/letters.h"


#include "cli/cli_names.h"
#include "cli/job.h"
#include "conversion/catalogue.h"
#include "conversion/convert_file.h"
#include "platform/file_extra.h"

namespace vesmira::cli {
namespace {

// Reads at most three bytes and loops, because a read may return fewer. Any open or read failure
// gives false and leaves the error to the conversion's own open. A file shorter than three bytes
// never matches.
bool StartsWithByteOrderMark(const std::string& path) {
  platform::InputFile in;
  std::string reason;
  if (!in.Open(path, &reason)) return false;  // the conversion reports it
  unsigned char head[3] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const std::int64_t n = in.Read(head + got, sizeof head - got, &reason);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == 3 && head[0] == kByteOrderMark[0] && head[1] == kByteOrderMark[1] && head[2] == kByteOrderMark[2];
}

// The window writes the mark to UTF-8 except under naming rule 2; a pipe gets
// none unless asked.
bool WritesMark(const Options& o, const Target& t, int to) {
  // Only UTF-8 output gets the mark. --no-bom wins over everything, and --bom over the rest. With
  // -t UTF-8, -n 2 gives no mark and -n 0 gives one; without -n, a file gets the mark and standard
  // output does not.
  if (to != kUtf8 || o.no_bom) return false;
  if (o.bom) return true;
  if (o.naming) return *o.naming != 2;
  return !t.to_stdout;
}

}  // namespace

// Opens the input as OpenInput does, so walk-found files and streams work. The result is one line
// on standard output, "name: list text".
bool LettersDetect(const std::string& input, Reporter& r) {
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  const DetectResult detected = DetectStream(in, size);
  if (!detected.ok) {
    r.Error(input, kOpenInputError, detected.reason);
    return false;
  }
  platform::WriteText(1, ShowName(input) + ": " + std::string(CharsetListText(detected.charset)) + '\n');
  return true;
}

// One line per row, "index text", over all kCharsetCount rows.
void LettersList() {
  for (int i = 0; i < kCharsetCount; ++i)
    platform::WriteText(1, std::to_string(i) + ' ' + std::string(CharsetListText(i)) + '\n');
}

bool LettersConvert(const Options& o, const std::string& input, std::optional<int> from, int to, Reporter& r) {
  Target target;
  // The target is chosen before anything is read, so a name that cannot be made stops the file
  // early.
  if (!ChooseTarget(o, input, &target, r)) return false;

  // Like the window, a file that already starts with the UTF-8 byte-order
  // mark is not converted again (that would drop its letters).
  if (input != "-" && StartsWithByteOrderMark(input)) {
    r.Error(input, kOpenInputError, "already UTF-8: it starts with the byte-order mark");
    return false;
  }
  // Without -f the charset is detected from the file by its name; the input is opened again for
  // the conversion below.
  if (!from) {
    const DetectResult detected = DetectFileCharset(input);
    if (!detected.ok) {
      r.Error(input, kOpenInputError, detected.reason);
      return false;
    }
    from = detected.charset;
    r.Note(input, "Autodetected charset: " + std::string(CharsetListText(*from)));
  }

  ConvertOptions options;
  options.input_charset = *from;
  options.output_charset = to;
  options.byte_order_mark = WritesMark(o, target, to);

  // The date is read before the write, because in place the output replaces the input.
  const auto input_time = InputTime(o, input);
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  // The window's conversion commits as it ends, so the backup comes first.
  bool backup_made = false;
  if (!BackUpTarget(o, input, target, &backup_made, r)) return false;
  // Every failure after the backup removes it, so a failed file leaves no copy beside its target.
  const auto undo_backup = [&] {
    if (backup_made) platform::RemoveBackup(target.path + *o.backup_suffix);
  };
  platform::SafeWriter out;
  std::string reason;
  if (!OpenTarget(o, target, in, out, &reason)) {
    undo_backup();
    r.Error(input, kWriteOutputError, (target.to_stdout ? "standard output" : QuoteName(target.path)) + ": " + reason);
    return false;
  }
  const ConvertResult result = ConvertStream(in, size, out, options);
  if (result.status != ConvertStatus::kOk) {
    undo_backup();
    if (result.status == ConvertStatus::kInputError) {
      r.Error(input, kOpenInputError, result.reason);
    } else {
      r.Error(input, kWriteOutputError,
              (target.to_stdout ? "standard output" : QuoteName(target.path)) + ": " + result.reason);
    }
    return false;
  }
  // The dry run converted into the null device, so the letter count reported below is still the
  // real one.
  if (o.dry_run) {
    r.Warning(input, "would write " + (target.to_stdout ? std::string("standard output") : QuoteName(target.path)));
  }
  // Zero replaced letters is reported as a note carrying a warning text; the conversion itself
  // still succeeded.
  if (result.letters == 0) {
    r.Note(input, "Warning: input charset was not detected in input file.");
  } else {
    r.Note(input, "Conversion completed. Number of replaced letters: " + std::to_string(result.letters));
  }
  return AfterCommit(o, input, target, out, input_time, r);
}

// Takes first whatever ParseCharset accepts, then a list text exactly as LettersList prints it;
// anything else gives nullopt.
std::optional<int> LettersCharset(const std::string& name) {
  if (auto row = ParseCharset(name)) return row;
  for (int i = 0; i < kCharsetCount; ++i) {
    if (name == CharsetListText(i)) return i;
  }
  return std::nullopt;
}

}  // namespace vesmira::cli
