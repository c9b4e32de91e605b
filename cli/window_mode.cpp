#include "cli/window_mode.h"


#include "cli/cli_names.h"
#include "cli/job.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "conversion/letters/convert_file.h"
#include "language/texts.h"
#include "platform/console.h"
#include "platform/file_ops.h"

namespace vesmira::cli {
namespace {

// The window writes the mark to UTF-8 except under naming rule 2; a pipe gets
// none unless asked.
bool WritesMark(const Options& o, const Target& t, int to) {
  if (to != kUtf8 || o.no_bom) return false;
  if (o.bom) return true;
  if (o.naming) return *o.naming != 2;
  return !t.to_stdout;
}

}  // namespace

bool WindowDetect(const std::string& input, Reporter& r) {
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  const DetectResult detected = DetectStream(in, size);
  if (!detected.ok) {
    r.Error(input, kOpenInputError, detected.reason);
    return false;
  }
  if (detected.unicode != UnicodeKind::kNone) {
    platform::WriteText(1, ShowName(input) + ": " + (detected.unicode == UnicodeKind::kUtf16 ? "UTF-16" : "UTF-8") +
                               '\n');
    return true;
  }
  platform::WriteText(1, ShowName(input) + ": " + std::string(CharsetListText(detected.charset)) + '\n');
  return true;
}

void WindowList() {
  for (int i = 0; i < kCharsetCount; ++i)
    platform::WriteText(1, std::to_string(i) + ' ' + std::string(CharsetListText(i)) + '\n');
}

bool WindowConvert(const Options& o, const std::string& input, std::optional<int> from, int to, Reporter& r) {
  Target target;
  if (!ChooseTarget(o, input, &target, r)) return false;

  // Like the window, Unicode text is never read as 8-bit text: the
  // detection and the conversion both refuse it.
  if (!from) {
    const DetectResult detected = DetectFileCharset(input);
    if (!detected.ok) {
      r.Error(input, kOpenInputError, detected.reason);
      return false;
    }
    if (detected.unicode != UnicodeKind::kNone) {
      r.Error(input, UnicodeInputError(detected.unicode));
      return false;
    }
    from = detected.charset;
    r.Note(input, language::TrFormat("Autodetected charset: {0}", {CharsetListText(*from)}));
  }

  ConvertOptions options;
  options.input_charset = *from;
  options.output_charset = to;
  options.byte_order_mark = WritesMark(o, target, to);
  options.letters_only = o.letters_only;

  const auto input_time = InputTime(o, input);
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  // The window's conversion commits as it ends, so the backup comes first.
  bool backup_made = false;
  if (!BackUpTarget(o, input, target, &backup_made, r)) return false;
  const auto undo_backup = [&] {
    if (backup_made) platform::RemoveBackup(target.path + *o.backup_suffix, target.walk_root);
  };
  platform::SafeWriter out;
  std::string reason;
  if (!OpenTarget(o, target, in, out, &reason)) {
    undo_backup();
    r.Error(input, kWriteOutputError, (target.to_stdout ? language::Tr("standard output") : QuoteName(target.path)) + ": " + reason);
    return false;
  }
  const ConvertResult result = ConvertStream(in, size, out, options);
  if (result.status != ConvertStatus::kOk) {
    undo_backup();
    if (result.status == ConvertStatus::kInputError) {
      r.Error(input, kOpenInputError, result.reason);
    } else if (result.status == ConvertStatus::kUnicodeInput) {
      r.Error(input, UnicodeInputError(result.unicode));
    } else {
      r.Error(input, kWriteOutputError,
              (target.to_stdout ? language::Tr("standard output") : QuoteName(target.path)) + ": " + result.reason);
    }
    return false;
  }
  if (o.dry_run) {
    r.Warning(input, language::TrFormat("would write {0}", {target.to_stdout ? language::Tr("standard output") : QuoteName(target.path)}));
  }
  const std::string report = ConvertReport(result);
  for (std::size_t start = 0; start <= report.size();) {
    const std::size_t end = std::min(report.find('\n', start), report.size());
    r.Note(input, report.substr(start, end - start));
    start = end + 1;
  }
  return AfterCommit(o, input, target, out, input_time, r);
}

std::optional<int> WindowCharset(const std::string& name) {
  if (auto row = ParseCharset(name)) return row;
  for (int i = 0; i < kCharsetCount; ++i) {
    if (name == CharsetListText(i)) return i;
  }
  return std::nullopt;
}

}  // namespace vesmira::cli
