#include "cli/file_job.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cli/cli_names.h"
#include "cli/commit_batch.h"
#include "cli/full.h"
#include "cli/input.h"
#include "conversion/charsets/charset_names.h"
#include "conversion/files/detect_file.h"
#include "conversion/files/transcode_file.h"
#include "conversion/letters/convert_command.h"
#include "conversion/letters/convert_file.h"
#include "conversion/repair/repair.h"
#include "language/language.h"
#include "language/texts.h"
#include "platform/file_ops.h"
#include "platform/replay.h"

namespace vesmira::cli {
namespace {

// What detection reads of standard input before the conversion starts.
constexpr std::size_t kStdinDetectBytes = std::size_t{64} << 20;

// -f against a sure detection: a file that the detector is sure is in another
// charset, or is not text at all, is said so; with -i or -r, where the damage
// would be done in place or to many files at once, it is left alone unless
// --force.
constexpr double kSureDetection = 0.9;

bool NotText(const Detection& d) { return d.kind == Detection::Kind::kUnknown && d.reason == "binary data"; }

// DescribeProblem in the user's language.
std::string ProblemText(const TranscodeProblem& p, Charset from, Charset to) {
  if (!language::Lithuanian()) return DescribeProblem(p, from, to);
  const std::string where =
      language::TrFormat("line {0}, column {1}: ", {std::to_string(p.line), std::to_string(p.column)});
  if (p.invalid_input) return where + language::TrFormat("invalid {0} (bytes{1})", {CanonicalName(from), ProblemBytes(p)});
  return where + language::TrFormat("{0} cannot be written in {1}", {ProblemCharacter(p), CanonicalName(to)});
}

}  // namespace

FileJob::FileJob(const Options& o, const Engine& engine, std::string input, Reporter& r, Progress& p, bool batched)
    : o_(o), engine_(engine), input_(std::move(input)), r_(r), p_(p), batched_(batched) {}

FileJob::Stage FileJob::Convert() {
  if (!ChooseTarget()) return Stage::kFailed;
  if (const auto* window = std::get_if<WindowSettings>(&engine_)) return ConvertAsWindow(*window);
  return ConvertFully(std::get<FullSettings>(engine_));
}

// ---- Where the output goes, and the steps around the write, for both engines.

bool FileJob::ChooseTarget() {
  if (const std::string* root = WalkRootOf(input_)) t_.walk_root = *root;
  if (o_.output) {
    t_.to_stdout = *o_.output == "-";
    if (!t_.to_stdout) t_.path = *o_.output;
  } else if (o_.in_place) {
    t_.path = input_;
    t_.replaces_input = true;
  } else if (o_.naming) {
    std::string reason;
    if (!platform::NameableInput(input_, &reason)) {
      r_.Error(input_, kWriteOutputError, reason);
      return false;
    }
    t_.path = OutputName(input_, *o_.naming);
    if (t_.path.empty()) {
      r_.Error(input_, kWriteOutputError, language::Tr("no output name can be made from this name"));
      return false;
    }
  } else {
    t_.to_stdout = true;
  }
  return true;
}

std::optional<std::int64_t> FileJob::InputTime() const {
  if (!o_.keep_date || input_ == "-") return std::nullopt;
  std::int64_t time = 0;
  std::string reason;
  const std::string* root = WalkRootOf(input_);
  if (!platform::GetModificationTime(input_, &time, &reason, root ? *root : std::string())) return std::nullopt;
  return time;
}

bool FileJob::OpenTarget(const platform::InputFile& in, std::string* reason) {
  if (o_.dry_run) return out_.Open(platform::NullDevice(), reason);
  if (t_.to_stdout) return out_.OpenStdout();
  out_.SetSync(o_.sync);
  if (!t_.walk_root.empty()) out_.SetWalkRoot(t_.walk_root);
  if (t_.replaces_input) return out_.OpenReplacing(in, t_.path, reason);
  return out_.Open(t_.path, reason);
}

bool FileJob::BackUpTarget() {
  backup_made_ = false;
  if (!o_.backup_suffix || o_.dry_run || t_.to_stdout) return true;
  // Nothing to keep; below a walk's root, a name that cannot be reached
  // (its folder swapped for a link) is no such case.
  const platform::PathKind kind = platform::KindOf(t_.path, t_.walk_root);
  if (kind == platform::PathKind::kMissing || (kind != platform::PathKind::kFile && t_.walk_root.empty())) return true;
  const std::string backup = t_.path + *o_.backup_suffix;
  std::string reason;
  if (!platform::MakeBackup(t_.path, backup, &reason, t_.walk_root)) {
    r_.Error(input_, N_("Error: Unable to make the backup copy; nothing was changed."), QuoteName(backup) + ": " + reason);
    return false;
  }
  backup_made_ = true;
  return true;
}

// A backup made for an output that never came.
void FileJob::RemoveBackup() const {
  if (backup_made_) platform::RemoveBackup(t_.path + *o_.backup_suffix, t_.walk_root);
}

bool FileJob::AfterCommit() {
  if (o_.dry_run || t_.to_stdout) return true;
  if (!out_.Notice().empty()) r_.Warning(input_, language::TrFormat("Warning: {0}", {language::Tr(out_.Notice())}));
  std::string reason;
  if (input_time_ && !platform::SetModificationTime(t_.path, *input_time_, &reason, t_.walk_root)) {
    r_.Error(input_, N_("Error: Unable to keep the modification time."), reason);
    return false;
  }
  return true;
}

std::string FileJob::Where() const { return t_.to_stdout ? language::Tr("standard output") : QuoteName(t_.path); }

// ---- The complete conversion.

FileJob::Stage FileJob::ConvertFully(const FullSettings& s) {
  if (o_.repair) {
    if (const auto stage = Repair(s)) return *stage;
  }
  std::optional<Charset> from = s.from;
  bool had_mark = false;
  if (!from) {
    platform::InputFile in;
    std::int64_t size = -1;
    if (!OpenInput(input_, in, &size, r_)) return Stage::kFailed;
    // Read once: detected from its beginning, then converted.
    if (size < 0) return ConvertStreamInput(s, std::move(in));
    Detection d;
    std::string reason;
    if (!DetectInput(in, &d, &reason)) {
      r_.Error(input_, kOpenInputError, reason);
      return Stage::kFailed;
    }
    if (SkipsAsNotText(d)) return Stage::kDone;
    from = ChooseDetected(d);
    if (!from) return Stage::kFailed;
    had_mark = d.byte_order_mark;
  }
  input_time_ = InputTime();
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input_, in, &size, r_)) return Stage::kFailed;
  if (s.from) {
    const Agreement agreement = AgreesWithFrom(*from, in);
    if (agreement != Agreement::kAgrees) return agreement == Agreement::kSkipped ? Stage::kDone : Stage::kFailed;
  }
  return ConvertOpened(MakeOptions(s, *from, had_mark), in, size, batched_);
}

// --repair: the whole input is read, the accident found and undone, and the
// repaired text converted as usual. Nothing found: nothing, and the usual
// conversion goes on.
std::optional<FileJob::Stage> FileJob::Repair(const FullSettings& s) {
  input_time_ = InputTime();
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input_, in, &size, r_)) return Stage::kFailed;
  std::string whole, reason;
  if (!ReadUpTo(in, 0, &whole, &reason)) {
    r_.Error(input_, kOpenInputError, reason);
    return Stage::kFailed;
  }
  const RepairFinding f = FindRepair(AsBytes(whole).first(std::min(whole.size(), kRepairLook)));
  Charset from = Charset::kUtf8;
  std::string repaired;
  if (f.found) {
    if (!UndoRepair(f.chain, AsBytes(whole), &repaired, &reason)) {
      r_.Error(input_, language::TrFormat("Error: it looks like {0}, but not all of it undoes exactly ({1}). "
                                          "Nothing was written.",
                                          {RepairNote(f.chain), reason}));
      return Stage::kFailed;
    }
    r_.Note(input_, language::TrFormat("Repaired: {0}", {RepairNote(f.chain) + " (" + Score(f.confidence) + ")"}));
  } else {
    r_.Note(input_, N_("nothing to repair found"));
    // A file is converted as usual from here; standard input, read once, from memory.
    if (input_ != "-") return std::nullopt;
    if (s.from) {
      from = *s.from;
    } else {
      const auto detected = ChooseDetected(DetectBuffer(AsBytes(whole)));
      if (!detected) return Stage::kFailed;
      from = *detected;
    }
    repaired.swap(whole);
  }
  const TranscodeOptions options = MakeOptions(s, from, false);
  std::string converted;
  result_ = TranscodeBuffer(AsBytes(repaired), &converted, options);
  if (result_.status != TranscodeStatus::kOk) return ReportFailure(options);
  if (f.found) result_.identical = false;  // the repair changed it, whatever the conversion did
  if (!WriteConverted(in, converted)) return Stage::kFailed;
  in.Close();
  return Complete(false);
}

// A stream (standard input, a pipe, a device) without -f: its beginning is
// read for detection, then the conversion reads that beginning again
// followed by the rest.
FileJob::Stage FileJob::ConvertStreamInput(const FullSettings& s, platform::InputFile in) {
  std::string head;
  head.reserve(kStdinDetectBytes);  // address space only until read into
  std::string reason;
  bool at_end = false;
  while (head.size() < kStdinDetectBytes) {
    const std::size_t old = head.size();
    head.resize(std::min(kStdinDetectBytes, old + (std::size_t{1} << 20)));
    const std::int64_t n = in.Read(head.data() + old, head.size() - old, &reason);
    head.resize(old + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n < 0) {
      r_.Error(input_, kOpenInputError, reason);
      return Stage::kFailed;
    }
    if (n == 0) {
      at_end = true;
      break;
    }
  }
  const Detection d = DetectBuffer(AsBytes(head));
  const auto from = ChooseDetected(d);
  if (!from) return Stage::kFailed;
  const TranscodeOptions options = MakeOptions(s, *from, d.byte_order_mark);
  if (at_end && !platform::ReplayInput::Available()) {
    // All of it is here: convert in memory, then write it out in one go.
    std::string converted;
    result_ = TranscodeBuffer(AsBytes(head), &converted, options);
    if (result_.status != TranscodeStatus::kOk) return ReportFailure(options);
    if (!WriteConverted(in, converted)) return Stage::kFailed;
    return Complete(false);
  }
  platform::ReplayInput replay;
  platform::InputFile reader;
  if (!replay.Start(std::move(head), std::move(in), &reader, &reason)) {
    r_.Error(input_, kOpenInputError, reason);
    return Stage::kFailed;
  }
  return ConvertOpened(options, reader, -1, false);
}

// The charset to read, or nothing (reported) when the detector is unsure.
std::optional<Charset> FileJob::ChooseDetected(const Detection& d) {
  switch (d.kind) {
    case Detection::Kind::kEmpty:
    case Detection::Kind::kAscii:
      r_.Note(input_, language::TrFormat("Autodetected charset: {0}", {"ASCII"}));
      return Charset::kAscii;
    case Detection::Kind::kCharset:
      if (d.confidence >= kDetectThreshold) {
        r_.Note(input_, language::TrFormat("Autodetected charset: {0}", {DetectionNote(d)}));
        return d.charset;
      }
      break;
    case Detection::Kind::kUnknown:
      break;
  }
  r_.Error(input_, language::TrFormat("Error: input charset not recognised (best guesses: {0}); give it with -f. "
                                      "Nothing was written.",
                                      {d.ranked.empty() ? language::Tr("none") : BestGuesses(d)}));
  return std::nullopt;
}

// -r passes over files that are not text (NUL bytes, many control
// characters), as dos2unix does, unless --force; said with -v. A file named
// itself is converted or refused as any other.
bool FileJob::SkipsAsNotText(const Detection& d) {
  if (!o_.recursive || o_.force || !FoundByWalk(input_) || !NotText(d)) return false;
  r_.Note(input_, N_("skipped: it does not look like text (NUL bytes or control characters); --force converts it"));
  ++RunTally().not_text;
  return true;
}

// The start is read from the input that is then converted, and given back
// to it: what is checked is what is converted.
FileJob::Agreement FileJob::AgreesWithFrom(Charset from, platform::InputFile& in) {
  std::string start, reason;
  if (!ReadUpTo(in, kRepairLook, &start, &reason)) {
    r_.Error(input_, kOpenInputError, reason);
    return Agreement::kLeftAlone;
  }
  const Detection d = DetectBuffer(AsBytes(start));
  in.GiveBack(std::move(start));
  if (SkipsAsNotText(d)) return Agreement::kSkipped;
  std::string seen;
  // UTF-16's NULs are no text in any other charset, however few there are.
  const bool sure = d.confidence >= kSureDetection || (IsUtf16(d.charset) && !IsUtf16(from));
  if (d.kind == Detection::Kind::kCharset && sure && !DetectionAgrees(d, from)) {
    seen = language::TrFormat("looks like {0}", {DetectionNote(d)});
  } else if (NotText(d)) {
    seen = language::Tr("does not look like text");
  }
  if (seen.empty()) return Agreement::kAgrees;
  const std::string said = language::TrFormat("-f says {0}, but the file {1}", {CanonicalName(from), seen});
  if ((o_.in_place || o_.recursive) && !o_.force) {
    r_.Error(input_, language::TrFormat("Error: {0}; it was left alone (--force converts it all the same).", {said}));
    return Agreement::kLeftAlone;
  }
  r_.Warning(input_, language::TrFormat("Warning: {0}.", {said}));
  return Agreement::kAgrees;
}

TranscodeOptions FileJob::MakeOptions(const FullSettings& s, Charset from, bool had_mark) const {
  TranscodeOptions options;
  options.from = from;
  options.to = s.to;
  options.policy = s.translit ? Unmappable::kTranslit : s.drop ? Unmappable::kDrop : Unmappable::kStop;
  // No mark unless asked for; the window's naming rules 0 and 1 write it, and
  // a file converted in place keeps the one it had.
  const bool takes_mark = s.to == Charset::kUtf8 || s.to == Charset::kUtf16Le || s.to == Charset::kUtf16Be;
  options.byte_order_mark = takes_mark && !o_.no_bom &&
                            (o_.bom || (o_.naming && *o_.naming != 2 && s.to == Charset::kUtf8) ||
                             (t_.replaces_input && had_mark));
  options.eol = o_.eol == "lf" ? LineEnds::kLf : o_.eol == "crlf" ? LineEnds::kCrlf : LineEnds::kKeep;
  return options;
}

// `may_wait`: the file came from the batched path, and its commit may wait.
FileJob::Stage FileJob::ConvertOpened(const TranscodeOptions& options, platform::InputFile& in, std::int64_t size,
                                      bool may_wait) {
  std::string reason;
  if (!OpenTarget(in, &reason)) {
    r_.Error(input_, kWriteOutputError, Where() + ": " + reason);
    return Stage::kFailed;
  }
  TranscodeOptions with_progress = options;
  p_.Start(input_, size);
  with_progress.progress = [this](std::uint64_t done) { p_.Update(done); };
  result_ = TranscodeStream(in, out_, with_progress);
  p_.Finish();
  if (result_.status != TranscodeStatus::kOk) return ReportFailure(options);
  if (may_wait) in.Close();  // the writer holds what its commit checks; descriptors are few
  // Standard output and --dry-run's null device gain nothing from waiting.
  return Complete(may_wait && !t_.to_stdout && !o_.dry_run);
}

// A conversion made in memory, written out (not yet committed).
bool FileJob::WriteConverted(const platform::InputFile& in, const std::string& converted) {
  std::string reason;
  if (!OpenTarget(in, &reason) || !out_.Write(converted.data(), converted.size(), &reason)) {
    out_.Abort();
    r_.Error(input_, kWriteOutputError, Where() + ": " + reason);
    return false;
  }
  return true;
}

// Reports a failed conversion; the writer has already been abandoned.
FileJob::Stage FileJob::ReportFailure(const TranscodeOptions& options) {
  switch (result_.status) {
    case TranscodeStatus::kInputError:
      r_.Error(input_, kOpenInputError, result_.reason);
      break;
    case TranscodeStatus::kOutputError:
      r_.Error(input_, kWriteOutputError, Where() + ": " + result_.reason);
      break;
    case TranscodeStatus::kUnmappable:
      r_.Error(input_, language::TrFormat(t_.to_stdout ? N_("Error: {0}; the output stops before it (-c drops such "
                                                            "characters, --translit approximates them).")
                                                       : N_("Error: {0}. Nothing was written (-c drops such "
                                                            "characters, --translit approximates them)."),
                                          {result_.problem ? ProblemText(*result_.problem, options.from, options.to)
                                                           : language::Tr("a character cannot be converted")}));
      break;
    case TranscodeStatus::kOk:
      return Stage::kDone;
  }
  // What a pipe or a terminal already took cannot be taken back: how much.
  if (t_.to_stdout && result_.bytes_written > 0) {
    r_.Error(input_, language::TrFormat("standard output already holds the first {0} bytes of the output; it ends there.",
                                        {std::to_string(result_.bytes_written)}));
  }
  return Stage::kFailed;
}

// A successful conversion, up to its commit: left alone when it changes
// nothing in place, else backed up, then committed now or when its batch is.
FileJob::Stage FileJob::Complete(bool waits) {
  if (t_.replaces_input && result_.identical) {
    out_.Abort();
    ++RunTally().unchanged;
    r_.Note(input_, o_.dry_run ? N_("would be left as it is: its conversion is the same bytes")
                               : N_("left as it is: its conversion is the same bytes"));
    return Stage::kDone;
  }
  if (!BackUpTarget()) {
    out_.Abort();
    return Stage::kFailed;
  }
  if (waits) return Stage::kWaits;
  std::string reason;
  const bool committed = out_.Commit(&reason);
  return Committed(committed, reason) ? Stage::kDone : Stage::kFailed;
}

bool FileJob::Committed(bool committed, const std::string& reason) {
  if (!committed) {
    RemoveBackup();
    r_.Error(input_, kWriteOutputError, Where() + ": " + reason);
    return false;
  }
  if (result_.dropped > 0)
    r_.Warning(input_, language::TrFormat(result_.dropped == 1 ? N_("Warning: {0} character dropped.")
                                                               : N_("Warning: {0} characters dropped."),
                                          {std::to_string(result_.dropped)}));
  // Said without -v: the text is not what was read, even where every letter came out.
  if (result_.transliterated > 0)
    r_.Warning(input_, language::TrFormat(result_.transliterated == 1
                                              ? N_("Warning: {0} character written as nearest text.")
                                              : N_("Warning: {0} characters written as nearest text."),
                                          {std::to_string(result_.transliterated)}));
  const std::string size =
      language::TrFormat(result_.bytes_out == 1 ? N_("{0} byte") : N_("{0} bytes"), {std::to_string(result_.bytes_out)});
  if (o_.dry_run) {
    r_.Warning(input_, language::TrFormat("would write {0} ({1})", {Where(), size}));
  } else {
    r_.Note(input_, language::TrFormat("Conversion completed: wrote {0} ({1}).", {Where(), size}));
  }
  if (!AfterCommit()) return false;
  ++RunTally().converted;
  return true;
}

// ---- The window's conversion: its detection, its reports, its mark.

FileJob::Stage FileJob::ConvertAsWindow(const WindowSettings& w) {
  // Like the window, Unicode text is never read as 8-bit text: the
  // detection and the conversion both refuse it.
  std::optional<int> from = w.from;
  if (!from) {
    const DetectResult detected = DetectFileCharset(input_);
    if (!detected.ok) {
      r_.Error(input_, kOpenInputError, detected.reason);
      return Stage::kFailed;
    }
    if (detected.unicode != UnicodeKind::kNone) {
      r_.Error(input_, UnicodeInputError(detected.unicode));
      return Stage::kFailed;
    }
    from = detected.charset;
    r_.Note(input_, language::TrFormat("Autodetected charset: {0}", {CharsetListText(*from)}));
  }

  ConvertOptions options;
  options.input_charset = *from;
  options.output_charset = w.to;
  // The window writes the mark to UTF-8 except under naming rule 2; a pipe
  // gets none unless asked.
  options.byte_order_mark =
      w.to == kUtf8 && !o_.no_bom && (o_.bom || (o_.naming ? *o_.naming != 2 : !t_.to_stdout));
  options.letters_only = o_.letters_only;

  input_time_ = InputTime();
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input_, in, &size, r_)) return Stage::kFailed;
  std::string reason;
  if (!OpenTarget(in, &reason)) {
    r_.Error(input_, kWriteOutputError, Where() + ": " + reason);
    return Stage::kFailed;
  }
  // The window's conversion commits as it ends, so the backup comes before
  // it; after the target is open, so that the writer does not take the
  // backup's link for somebody else's.
  if (!BackUpTarget()) {
    out_.Abort();
    return Stage::kFailed;
  }
  const ConvertResult result = ConvertStream(in, size, out_, options);
  if (result.status != ConvertStatus::kOk) {
    RemoveBackup();
    if (result.status == ConvertStatus::kInputError) {
      r_.Error(input_, kOpenInputError, result.reason);
    } else if (result.status == ConvertStatus::kUnicodeInput) {
      r_.Error(input_, UnicodeInputError(result.unicode));
    } else {
      r_.Error(input_, kWriteOutputError, Where() + ": " + result.reason);
    }
    return Stage::kFailed;
  }
  if (o_.dry_run) r_.Warning(input_, language::TrFormat("would write {0}", {Where()}));
  const std::string report = ConvertReport(result);
  for (std::size_t start = 0; start <= report.size();) {
    const std::size_t end = std::min(report.find('\n', start), report.size());
    r_.Note(input_, report.substr(start, end - start));
    start = end + 1;
  }
  if (!AfterCommit()) return Stage::kFailed;
  ++RunTally().converted;
  return Stage::kDone;
}

bool ConvertFile(const Options& o, const Engine& engine, const std::string& input, Reporter& r, Progress& p,
                 CommitBatch* batch) {
  auto job = std::make_unique<FileJob>(o, engine, input, r, p, batch != nullptr);
  switch (job->Convert()) {
    case FileJob::Stage::kFailed: return false;
    case FileJob::Stage::kDone: return true;
    case FileJob::Stage::kWaits: break;
  }
  batch->Add(std::move(job));
  return true;
}

Tally& RunTally() {
  static Tally tally;
  return tally;
}

std::string TallyLine(const Tally& t) {
  const auto n = [](std::size_t v) { return std::to_string(v); };
  return language::TrFormat("Files: {0} converted, {1} unchanged, {2} skipped ({3} not text, {4} backups or "
                            "temporaries of this program), {5} failed.",
                            {n(t.converted.load()), n(t.unchanged.load()), n(t.not_text.load() + t.ours.load()),
                             n(t.not_text.load()), n(t.ours.load()), n(t.failed.load())});
}

}  // namespace vesmira::cli
