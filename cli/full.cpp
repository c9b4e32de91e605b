#include "cli/full.h"

#include <cstdio>

#include "cli/job.h"
#include "conversion/files/detect_file.h"
#include "conversion/files/transcode_file.h"
#include "conversion/charsets/charset_names.h"
#include "conversion/detect/detector.h"
#include "conversion/repair/repair.h"
#include "conversion/transcode/transcode.h"
#include "language/language.h"
#include "language/texts.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/replay.h"

namespace vesmira::cli {
namespace {

// What detection reads of standard input before the conversion starts.
constexpr std::size_t kStdinDetectBytes = std::size_t{64} << 20;

std::string Score(double score) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", score);
  return text;
}

std::string BestGuesses(const Detection& d) {
  std::string out;
  for (std::size_t i = 0; i < d.ranked.size() && i < 3; ++i) {
    if (!out.empty()) out += ", ";
    out += std::string(CanonicalName(d.ranked[i].charset)) + " " + Score(d.ranked[i].score);
  }
  return out.empty() ? "none" : out;
}

// "CP775 (0.97)", in a form that -f and iconv take back.
std::string DescribeDetection(const Detection& d, bool all) {
  if (all) {
    std::string out;
    if (d.kind == Detection::Kind::kEmpty) return "ASCII (empty)";
    if (d.kind == Detection::Kind::kAscii) return "ASCII 1.00";
    if (d.kind == Detection::Kind::kUnknown) out = d.ranked.empty() ? "unknown" : "unknown; ";
    for (const auto& c : d.ranked) {
      if (&c != &d.ranked.front()) out += ", ";
      out += std::string(CanonicalName(c.charset)) + " " + Score(c.score);
    }
    return out;
  }
  switch (d.kind) {
    case Detection::Kind::kEmpty: return "ASCII (empty)";
    case Detection::Kind::kAscii: return "ASCII (1.00)";
    case Detection::Kind::kUnknown: return "unknown (best guesses: " + BestGuesses(d) + ")";
    case Detection::Kind::kCharset: break;
  }
  std::string out = std::string(CanonicalName(d.charset)) + " (" + Score(d.confidence);
  if (d.byte_order_mark) out += ", with byte-order mark";
  return out + ")";
}

// A sure detection as a report line says it, in the user's language (what
// -d prints stays DescribeDetection's).
std::string DetectionNote(const Detection& d) {
  if (d.kind != Detection::Kind::kCharset) return DescribeDetection(d, false);
  return language::TrFormat(d.byte_order_mark ? N_("{0} ({1}, with byte-order mark)") : N_("{0} ({1})"),
                            {CanonicalName(d.charset), Score(d.confidence)});
}

// The charset to read, or nothing (reported) when the detector is unsure.
std::optional<Charset> ChooseDetected(const Detection& d, const std::string& input, Reporter& r) {
  switch (d.kind) {
    case Detection::Kind::kEmpty:
    case Detection::Kind::kAscii:
      r.Note(input, language::TrFormat("Autodetected charset: {0}", {"ASCII"}));
      return Charset::kAscii;
    case Detection::Kind::kCharset:
      if (d.confidence >= kDetectThreshold) {
        r.Note(input, language::TrFormat("Autodetected charset: {0}", {DetectionNote(d)}));
        return d.charset;
      }
      break;
    case Detection::Kind::kUnknown:
      break;
  }
  r.Error(input, language::TrFormat("Error: input charset not recognised (best guesses: {0}); give it with -f. "
                                    "Nothing was written.",
                                    {d.ranked.empty() ? language::Tr("none") : BestGuesses(d)}));
  return std::nullopt;
}

TranscodeOptions MakeOptions(const Options& o, const FullSettings& s, const Target& t, Charset from, bool had_mark) {
  TranscodeOptions options;
  options.from = from;
  options.to = s.to;
  options.policy = s.translit ? Unmappable::kTranslit : s.drop ? Unmappable::kDrop : Unmappable::kStop;
  // No mark unless asked for; the window's naming rules 0 and 1 write it, and
  // a file converted in place keeps the one it had.
  const bool takes_mark = s.to == Charset::kUtf8 || s.to == Charset::kUtf16Le || s.to == Charset::kUtf16Be;
  options.byte_order_mark = takes_mark && !o.no_bom &&
                            (o.bom || (o.naming && *o.naming != 2 && s.to == Charset::kUtf8) ||
                             (t.replaces_input && had_mark));
  options.eol = o.eol == "lf" ? LineEnds::kLf : o.eol == "crlf" ? LineEnds::kCrlf : LineEnds::kKeep;
  return options;
}

std::string Where(const Target& t) { return t.to_stdout ? language::Tr("standard output") : QuoteName(t.path); }

// DescribeProblem in the user's language.
std::string ProblemText(const TranscodeProblem& p, Charset from, Charset to) {
  if (!language::Lithuanian()) return DescribeProblem(p, from, to);
  const std::string where =
      language::TrFormat("line {0}, column {1}: ", {std::to_string(p.line), std::to_string(p.column)});
  if (p.invalid_input) return where + language::TrFormat("invalid {0} (bytes{1})", {CanonicalName(from), ProblemBytes(p)});
  return where + language::TrFormat("{0} cannot be written in {1}", {ProblemCharacter(p), CanonicalName(to)});
}

// Reports a failed conversion; the writer has already been abandoned.
bool ReportFailure(const TranscodeResult& result, const TranscodeOptions& options, const std::string& input,
                   const Target& t, Reporter& r) {
  switch (result.status) {
    case TranscodeStatus::kInputError:
      r.Error(input, kOpenInputError, result.reason);
      break;
    case TranscodeStatus::kOutputError:
      r.Error(input, kWriteOutputError, Where(t) + ": " + result.reason);
      break;
    case TranscodeStatus::kUnmappable:
      r.Error(input, language::TrFormat(t.to_stdout ? N_("Error: {0}; the output stops before it (-c drops such "
                                                         "characters, --translit approximates them).")
                                                    : N_("Error: {0}. Nothing was written (-c drops such characters, "
                                                         "--translit approximates them)."),
                                        {result.problem ? ProblemText(*result.problem, options.from, options.to)
                                                        : language::Tr("a character cannot be converted")}));
      break;
    case TranscodeStatus::kOk:
      return true;
  }
  // What a pipe or a terminal already took cannot be taken back: how much.
  if (t.to_stdout && result.bytes_written > 0) {
    r.Error(input, language::TrFormat("standard output already holds the first {0} bytes of the output; it ends there.",
                                      {std::to_string(result.bytes_written)}));
  }
  return false;
}

// Commits a successful conversion, with the steps around it; in a batch the
// commit and what follows it wait for the batch.
bool Complete(const Options& o, const std::string& input, const Target& t, std::unique_ptr<platform::SafeWriter> out,
              const TranscodeResult& result, std::optional<std::int64_t> input_time, Reporter& r,
              CommitBatch* batch) {
  if (t.replaces_input && result.identical) {
    out->Abort();
    ++RunTally().unchanged;
    r.Note(input, o.dry_run ? N_("would be left as it is: its conversion is the same bytes")
                            : N_("left as it is: its conversion is the same bytes"));
    return true;
  }
  bool backup_made = false;
  if (!BackUpTarget(o, input, t, &backup_made, r)) {
    out->Abort();
    return false;
  }
  const CommitBatch::Then then = [&o, input, t, result, input_time, &r, backup_made](
                                     bool committed, const std::string& reason, const platform::SafeWriter& done) {
    if (!committed) {
      if (backup_made) platform::RemoveBackup(t.path + *o.backup_suffix, t.walk_root);
      r.Error(input, kWriteOutputError, Where(t) + ": " + reason);
      return false;
    }
    if (result.dropped > 0)
      r.Warning(input, language::TrFormat(result.dropped == 1 ? N_("Warning: {0} character dropped.")
                                                              : N_("Warning: {0} characters dropped."),
                                          {std::to_string(result.dropped)}));
    // Said without -v: the text is not what was read, even where every letter came out.
    if (result.transliterated > 0)
      r.Warning(input, language::TrFormat(result.transliterated == 1
                                              ? N_("Warning: {0} character written as nearest text.")
                                              : N_("Warning: {0} characters written as nearest text."),
                                          {std::to_string(result.transliterated)}));
    ReportWritten(o, input, t, result.bytes_out, r);
    if (!AfterCommit(o, input, t, done, input_time, r)) return false;
    ++RunTally().converted;
    return true;
  };
  // Standard output and --dry-run's null device gain nothing from waiting.
  const bool waits = batch != nullptr && !t.to_stdout && !o.dry_run;
  return CommitOrWait(waits ? batch : nullptr, std::move(out), result.bytes_out, then);
}

bool ConvertOpened(const Options& o, const TranscodeOptions& options, const std::string& input, const Target& t,
                   platform::InputFile& in, std::int64_t size, std::optional<std::int64_t> input_time, Reporter& r,
                   Progress& p, CommitBatch* batch) {
  auto out = std::make_unique<platform::SafeWriter>();
  std::string reason;
  if (!OpenTarget(o, t, in, *out, &reason)) {
    r.Error(input, kWriteOutputError, Where(t) + ": " + reason);
    return false;
  }
  TranscodeOptions with_progress = options;
  p.Start(input, size);
  with_progress.progress = [&p](std::uint64_t done) { p.Update(done); };
  const TranscodeResult result = TranscodeStream(in, *out, with_progress);
  p.Finish();
  if (result.status != TranscodeStatus::kOk) return ReportFailure(result, options, input, t, r);
  if (batch) in.Close();  // the writer holds what its commit checks; descriptors are few
  return Complete(o, input, t, std::move(out), result, input_time, r, batch);
}

// A stream (standard input, a pipe, a device) without -f: its beginning is
// read for detection, then the conversion reads that beginning again
// followed by the rest.
bool ConvertStream(const Options& o, const FullSettings& s, const Target& t, const std::string& input,
                   platform::InputFile in, Reporter& r, Progress& p) {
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
      r.Error(input, kOpenInputError, reason);
      return false;
    }
    if (n == 0) {
      at_end = true;
      break;
    }
  }
  const Detection d = DetectBuffer({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
  const auto from = ChooseDetected(d, input, r);
  if (!from) return false;
  const TranscodeOptions options = MakeOptions(o, s, t, *from, d.byte_order_mark);
  if (at_end && !platform::ReplayInput::Available()) {
    // All of it is here: convert in memory, then write it out in one go.
    std::string converted;
    const TranscodeResult result =
        TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}, &converted, options);
    if (result.status != TranscodeStatus::kOk) return ReportFailure(result, options, input, t, r);
    auto out = std::make_unique<platform::SafeWriter>();
    if (!OpenTarget(o, t, in, *out, &reason) || !out->Write(converted.data(), converted.size(), &reason)) {
      out->Abort();
      r.Error(input, kWriteOutputError, Where(t) + ": " + reason);
      return false;
    }
    return Complete(o, input, t, std::move(out), result, std::nullopt, r, nullptr);
  }
  platform::ReplayInput replay;
  platform::InputFile reader;
  if (!replay.Start(std::move(head), std::move(in), &reader, &reason)) {
    r.Error(input, kOpenInputError, reason);
    return false;
  }
  return ConvertOpened(o, options, input, t, reader, -1, std::nullopt, r, p, nullptr);
}

// The start of a file, where the repair search looks.
constexpr std::size_t kRepairLook = std::size_t{1} << 20;

// Reads up to `limit` bytes of `in` (all of it when limit is 0); false on a read error.
bool ReadUpTo(platform::InputFile& in, std::size_t limit, std::string* bytes, std::string* reason) {
  bytes->clear();
  for (;;) {
    const std::size_t old = bytes->size();
    // Growing: a small file's start is not read into a cleared megabyte.
    std::size_t want = std::clamp(old, std::size_t{16} << 10, std::size_t{1} << 20);
    if (limit != 0) {
      if (old >= limit) return true;
      want = std::min(want, limit - old);
    }
    bytes->resize(old + want);
    const std::int64_t n = in.Read(bytes->data() + old, want, reason);
    bytes->resize(old + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Finding(const RepairFinding& f) { return DescribeRepair(f.chain) + " (" + Score(f.confidence) + ")"; }

// The accident as a report line says it, in the user's language (what -d
// prints stays DescribeRepair's).
std::string RepairNote(const RepairChain& chain) {
  std::string s(chain.original);
  for (std::size_t i = 0; i < chain.wrong_readings.size(); ++i)
    s += language::TrFormat(i == 0 ? N_(" read as {0}, saved as UTF-8") : N_(", read as {0}, saved as UTF-8"),
                            {chain.wrong_readings[i]});
  return s;
}

// What -d says of a file that looks converted wrongly before, from its start.
std::optional<RepairFinding> LikelyAccident(const std::string& start, const Detection& d) {
  if (d.kind != Detection::Kind::kCharset || d.charset != Charset::kUtf8) return std::nullopt;
  const RepairFinding f = FindRepair(AsBytes(start));
  if (!f.found) return std::nullopt;
  return f;
}

// --repair: the whole input is read, the accident found and undone, and the
// repaired text converted as usual. Nothing found: false in `*handled`, and
// the usual conversion goes on.
bool RepairConvert(const Options& o, const FullSettings& s, const std::string& input, const Target& t, Reporter& r,
                   bool* handled) {
  *handled = false;
  const auto input_time = InputTime(o, input);
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) {
    *handled = true;
    return false;
  }
  std::string whole, reason;
  if (!ReadUpTo(in, 0, &whole, &reason)) {
    *handled = true;
    r.Error(input, kOpenInputError, reason);
    return false;
  }
  const RepairFinding f = FindRepair(AsBytes(whole).first(std::min(whole.size(), kRepairLook)));
  Charset from = Charset::kUtf8;
  std::string repaired;
  if (f.found) {
    if (!UndoRepair(f.chain, AsBytes(whole), &repaired, &reason)) {
      *handled = true;
      r.Error(input, language::TrFormat("Error: it looks like {0}, but not all of it undoes exactly ({1}). "
                                        "Nothing was written.",
                                        {RepairNote(f.chain), reason}));
      return false;
    }
    r.Note(input, language::TrFormat("Repaired: {0}", {RepairNote(f.chain) + " (" + Score(f.confidence) + ")"}));
  } else {
    r.Note(input, N_("nothing to repair found"));
    // A file is converted as usual from here; standard input, read once, from memory.
    if (input != "-") return true;
    if (s.from) {
      from = *s.from;
    } else {
      const Detection d = DetectBuffer(AsBytes(whole));
      const auto detected = ChooseDetected(d, input, r);
      *handled = true;
      if (!detected) return false;
      from = *detected;
    }
    repaired.swap(whole);
  }
  *handled = true;
  const TranscodeOptions options = MakeOptions(o, s, t, from, false);
  std::string converted;
  TranscodeResult result = TranscodeBuffer(AsBytes(repaired), &converted, options);
  if (result.status != TranscodeStatus::kOk) return ReportFailure(result, options, input, t, r);
  if (f.found) result.identical = false;  // the repair changed it, whatever the conversion did
  auto out = std::make_unique<platform::SafeWriter>();
  if (!OpenTarget(o, t, in, *out, &reason) || !out->Write(converted.data(), converted.size(), &reason)) {
    out->Abort();
    r.Error(input, kWriteOutputError, Where(t) + ": " + reason);
    return false;
  }
  in.Close();
  return Complete(o, input, t, std::move(out), result, input_time, r, nullptr);
}

// -f against a sure detection: a file that the detector is sure is in another
// charset, or is not text at all, is said so; with -i or -r, where the damage
// would be done in place or to many files at once, it is left alone unless
// --force. False when it is to be left alone.
constexpr double kSureDetection = 0.9;

// -r passes over files that are not text (NUL bytes, many control
// characters), as dos2unix does, unless --force; said with -v. A file named
// itself is converted or refused as any other.
bool NotText(const Detection& d) { return d.kind == Detection::Kind::kUnknown && d.reason == "binary data"; }

bool SkipsAsNotText(const Options& o, const std::string& input, const Detection& d, Reporter& r) {
  if (!o.recursive || o.force || !FoundByWalk(input) || !NotText(d)) return false;
  r.Note(input, N_("skipped: it does not look like text (NUL bytes or control characters); --force converts it"));
  ++RunTally().not_text;
  return true;
}

enum class Agreement { kAgrees, kLeftAlone, kSkipped };

// The start is read from the input that is then converted, and given back
// to it: what is checked is what is converted.
Agreement AgreesWithFrom(const Options& o, const std::string& input, Charset from, platform::InputFile& in,
                         Reporter& r) {
  std::string start, reason;
  if (!ReadUpTo(in, kRepairLook, &start, &reason)) {
    r.Error(input, kOpenInputError, reason);
    return Agreement::kLeftAlone;
  }
  const Detection d = DetectBuffer(AsBytes(start));
  in.GiveBack(std::move(start));
  if (SkipsAsNotText(o, input, d, r)) return Agreement::kSkipped;
  std::string seen;
  // UTF-16's NULs are no text in any other charset, however few there are.
  const bool sure = d.confidence >= kSureDetection || (IsUtf16(d.charset) && !IsUtf16(from));
  if (d.kind == Detection::Kind::kCharset && sure && !DetectionAgrees(d, from)) {
    seen = language::TrFormat("looks like {0}", {DetectionNote(d)});
  } else if (d.kind == Detection::Kind::kUnknown && d.reason == "binary data") {
    seen = language::Tr("does not look like text");
  }
  if (seen.empty()) return Agreement::kAgrees;
  const std::string said = language::TrFormat("-f says {0}, but the file {1}", {CanonicalName(from), seen});
  if ((o.in_place || o.recursive) && !o.force) {
    r.Error(input, language::TrFormat("Error: {0}; it was left alone (--force converts it all the same).", {said}));
    return Agreement::kLeftAlone;
  }
  r.Warning(input, language::TrFormat("Warning: {0}.", {said}));
  return Agreement::kAgrees;
}

}  // namespace

void FullList() {
  for (int i = 0; i < kCharsetKinds; ++i) {
    const auto names = CharsetAliases(static_cast<Charset>(i));
    std::string line(names.front());
    line.resize(std::max<std::size_t>(line.size() + 1, 14), ' ');
    for (std::size_t k = 1; k < names.size(); ++k) {
      line += names[k];
      if (k + 1 < names.size()) line += ' ';
    }
    platform::WriteText(1, line + '\n');
  }
}

bool FullDetect(const Options& o, const std::string& input, Reporter& r) {
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  Detection d;
  std::string reason, start;
  // The start is read once, for the repair search, and given back to the
  // detector: standard input cannot be read twice.
  if (!ReadUpTo(in, kRepairLook, &start, &reason)) {
    r.Error(input, kOpenInputError, reason);
    return false;
  }
  in.GiveBack(start);
  if (!DetectInput(in, &d, &reason)) {
    r.Error(input, kOpenInputError, reason);
    return false;
  }
  std::string line = DescribeDetection(d, o.detect_all);
  if (const auto accident = LikelyAccident(start, d)) {
    line = o.repair ? Finding(*accident) : line + "; likely " + Finding(*accident) + ": --repair undoes it";
  }
  platform::WriteText(1, ShowName(input) + ": " + line + '\n');
  return true;
}

bool FullConvert(const Options& o, const FullSettings& s, const std::string& input, Reporter& r, Progress& p,
                 CommitBatch* batch) {
  Target t;
  if (!ChooseTarget(o, input, &t, r)) return false;
  if (o.repair) {
    bool handled = false;
    const bool ok = RepairConvert(o, s, input, t, r, &handled);
    if (handled || !ok) return ok;
  }
  std::optional<Charset> from = s.from;
  bool had_mark = false;
  if (!from) {
    platform::InputFile in;
    std::int64_t size = -1;
    if (!OpenInput(input, in, &size, r)) return false;
    // Read once: detected from its beginning, then converted.
    if (size < 0) return ConvertStream(o, s, t, input, std::move(in), r, p);
    Detection d;
    std::string reason;
    if (!DetectInput(in, &d, &reason)) {
      r.Error(input, kOpenInputError, reason);
      return false;
    }
    if (SkipsAsNotText(o, input, d, r)) return true;
    from = ChooseDetected(d, input, r);
    if (!from) return false;
    had_mark = d.byte_order_mark;
  }
  const auto input_time = InputTime(o, input);
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size, r)) return false;
  if (s.from) {
    const Agreement agreement = AgreesWithFrom(o, input, *from, in, r);
    if (agreement != Agreement::kAgrees) return agreement == Agreement::kSkipped;
  }
  return ConvertOpened(o, MakeOptions(o, s, t, *from, had_mark), input, t, in, size, input_time, r, p, batch);
}

}  // namespace vesmira::cli
