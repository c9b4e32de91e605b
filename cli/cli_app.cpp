#include "cli/cli_app.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/commit_batch.h"
#include "cli/file_job.h"
#include "cli/full.h"
#include "cli/input.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/window_mode.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/charsets/charset_names.h"
#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace vesmira::cli {
namespace {

// Files converted at once by default: one per processor. The reading and
// converting go side by side; where the disk serves one flush at a time (a
// virtual disk here), the flushes still take turns (bench/many_files.sh).
std::size_t DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// The window's list positions and texts name its rows; outside --window a
// row that holds several code pages means the list's first, as in the window.
std::optional<Charset> FromWindowRow(const std::string& name) {
  const auto row = WindowCharset(name);
  if (!row) return std::nullopt;
  return WindowRowCharset(*row);
}

std::optional<int> ToWindowRow(Charset c) {
  switch (c) {
    case Charset::kAscii: return 0;
    case Charset::kCp772: case Charset::kCp774: case Charset::kCp775: return 1;
    case Charset::kCp770: return 2;
    case Charset::kCp771: case Charset::kCp773: return 3;
    case Charset::kWindows1257: case Charset::kIso8859_13: return 4;
    case Charset::kIso8859_4: case Charset::kIso8859_10: return 5;
    case Charset::kUtf8: return 6;
    case Charset::kUtf16: case Charset::kUtf16Le: case Charset::kUtf16Be: break;
  }
  return std::nullopt;
}

std::string UnknownCharset(const std::string& option, const std::string& name) {
  if (IsForeignCharsetName(name)) {
    return language::TrFormat("{0}: '{1}' cannot hold the Lithuanian letters; these can: UTF-8, WINDOWS-1257, "
                              "ISO-8859-13, ISO-8859-4, ISO-8859-10, CP775, CP770, CP771, CP772, CP773, CP774 "
                              "('vesmira-convert -l' lists their names)",
                              {option, name});
  }
  const std::string nearest = NearestCharsetName(name);
  if (nearest.empty())
    return language::TrFormat("{0}: unknown charset '{1}' ('vesmira-convert -l' lists them)", {option, name});
  return language::TrFormat("{0}: unknown charset '{1}'; did you mean '{2}'? ('vesmira-convert -l' lists them)",
                            {option, name, nearest});
}

// -t NAME//TRANSLIT//IGNORE as iconv reads it.
std::optional<int> TakeSuffixes(std::string* name, FullSettings* s) {
  const auto cut = name->find("//");
  if (cut == std::string::npos) return std::nullopt;
  std::string rest = name->substr(cut);
  name->resize(cut);
  while (!rest.empty()) {
    rest.erase(0, 2);
    const auto next = rest.find("//");
    const std::string suffix = Lower(rest.substr(0, next));
    rest = next == std::string::npos ? "" : rest.substr(next);
    if (suffix == "translit") {
      s->translit = true;
    } else if (suffix == "ignore") {
      s->drop = true;
    } else if (!suffix.empty()) {
      return UsageError(language::TrFormat("-t: unknown suffix '//{0}' (iconv's //TRANSLIT and //IGNORE are known)", {suffix}));
    }
  }
  return std::nullopt;
}

std::optional<int> ResolveFull(const Options& o, FullSettings* s) {
  s->drop = o.drop;
  s->translit = o.translit;
  if (o.from) {
    std::string from = *o.from;
    const auto cut = from.find("//");  // iconv ignores suffixes on the input side
    if (cut != std::string::npos) from.resize(cut);
    s->from = FindCharset(from);
    if (!s->from) s->from = FromWindowRow(from);
    if (!s->from) return UsageError(UnknownCharset("-f", *o.from));
  }
  std::string to = o.to;
  if (auto status = TakeSuffixes(&to, s)) return status;
  auto found = FindCharset(to);
  if (!found) found = FromWindowRow(to);
  if (!found) return UsageError(UnknownCharset("-t", o.to));
  s->to = *found;
  return std::nullopt;
}

std::optional<int> ResolveWindow(const Options& o, WindowSettings* s) {
  const auto row = [](const std::string& name) -> std::optional<int> {
    if (auto r = WindowCharset(name)) return r;
    if (auto c = FindCharset(name)) return ToWindowRow(*c);
    return std::nullopt;
  };
  const auto no_row = [](const std::string& option, const std::string& name) {
    const auto c = FindCharset(name);
    return UsageError(c && IsUtf16(*c) ? language::TrFormat("{0}: the window's conversion has no UTF-16", {option})
                                       : UnknownCharset(option, name));
  };
  if (o.from) {
    s->from = row(*o.from);
    if (!s->from) return no_row("-f", *o.from);
    if (!IsInputCharset(*s->from)) return UsageError(language::Tr("-f: the window's conversion reads no UTF-8"));
  }
  const auto t = row(o.to);
  if (!t) return no_row("-t", o.to);
  s->to = *t;
  return std::nullopt;
}

// Whether a file found by -r is one to convert: its name matches an
// --include pattern in any case (DOS-era names are upper case: KBL.TXT), and
// it is none of our own backups or temporaries, which a second run would
// otherwise convert again (*ours: passed over for that).
bool WalkTakes(const Options& o, const std::string& path, bool* ours) {
  *ours = false;
  const std::size_t slash = path.find_last_of(platform::kSystemSeparators);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lower_name = Lower(name);
  bool included = false;
  for (const auto& pattern : o.include) included = included || platform::MatchesWildcard(Lower(pattern), lower_name);
  // A backup is the name of a file beside it with the suffix added (a
  // suffix may also be an extension the user converts: "a.txt" with ".txt").
  const std::string suffix = o.backup_suffix.value_or("~");
  const bool temporary =
      (name.rfind(".vesmira-", 0) == 0 && name.size() == 15) ||
      (name.rfind(".vb", 0) == 0 && name.size() > 3 && name.find_first_not_of("0123456789", 3) == std::string::npos);
  const bool backup =
      (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
       platform::KindOf(path.substr(0, path.size() - suffix.size())) == platform::PathKind::kFile) ||
      (!name.empty() && name.back() == '~');
  if (backup || temporary) {
    *ours = included;
    return false;
  }
  return included;
}

// The files the arguments name: wildcards on Windows, folders under -r.
std::vector<std::string> ExpandInputs(const Options& o, Reporter& r, bool* failed) {
  std::vector<std::string> inputs;
  if (o.inputs.empty()) inputs.push_back("-");
  for (const auto& argument : o.inputs) {
    if (argument == "-") {
      inputs.push_back(argument);
      continue;
    }
    const auto names = platform::ExpandWildcards(argument);
    if (names.empty()) {
      r.Error(argument, kOpenInputError, language::Tr("no such file"));
      *failed = true;
      ++RunTally().failed;
    }
    for (const auto& name : names) {
      if (!o.recursive || platform::KindOf(name) != platform::PathKind::kFolder) {
        inputs.push_back(name);
        continue;
      }
      std::vector<std::string> errors;
      for (auto& file : platform::FilesBelow(name, "*", &errors)) {
        bool ours = false;
        if (!WalkTakes(o, file, &ours)) {
          if (ours) ++RunTally().ours;
          continue;
        }
        NoteWalkRoot(file, name);
        inputs.push_back(std::move(file));
      }
      for (const auto& e : errors) {
        r.Error(name, N_("Error: Unable to read the folder."), e);
        *failed = true;
      }
    }
  }
  return inputs;
}

// Output that could not be written is a failure even for --help and -l.

int CheckedExit(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    platform::WriteText(2, "vesmira-convert: " + language::Tr("Error: Unable to write standard output.") + "\n");
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}

int RunChecked(const std::vector<std::string>& args) {
  Options o;
  if (auto status = ParseOptions(args, &o)) return *status;
  Reporter r(o.quiet ? Verbosity::kQuiet : o.verbose ? Verbosity::kVerbose : Verbosity::kNormal);
  if (o.list) {
    if (o.window) {
      WindowList();
    } else {
      FullList();
    }
    if (o.inputs.empty()) return kExitOk;
  }

  // The complete conversion or the window's, chosen once for every file.
  Engine engine;
  if (o.window) engine.emplace<WindowSettings>();
  if (auto status = o.window ? ResolveWindow(o, &std::get<WindowSettings>(engine))
                             : ResolveFull(o, &std::get<FullSettings>(engine))) {
    return *status;
  }
  if (o.window && !o.detect && !std::get<WindowSettings>(engine).from &&
      (o.inputs.empty() || std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())) {
    return UsageError(language::Tr("standard input is read once: the window's detection needs its charset with -f"));
  }

  bool failed = false;
  const auto inputs = ExpandInputs(o, r, &failed);
  if (o.output && inputs.size() > 1) return UsageError(language::Tr("-o takes one input only; the arguments name several"));
  // Where each input has a target of its own, files go side by side.
  // Standard output and -d keep the inputs' order.
  const bool own_targets = (o.in_place || o.naming) && !o.detect && inputs.size() > 1;
  const std::size_t jobs =
      own_targets ? std::min<std::size_t>(inputs.size(), o.jobs ? static_cast<std::size_t>(*o.jobs) : DefaultJobs()) : 1;
  Progress progress(jobs == 1 && !o.quiet && (o.progress || platform::StderrIsTerminal()), o.progress);
  // Many files in place or beside themselves are committed in batches, whose
  // flushes they share; a batch holds at most 32 MiB of output, and one
  // fills while the one before it commits.
  std::optional<CommitBatch> batch;
  if (own_targets && !o.window && !o.dry_run)
    batch.emplace(r, std::max<std::size_t>(platform::MaxWaitingWriters() / 2, 1), std::uint64_t{32} << 20);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> any_failed{failed};
  // What ends the run (out of memory) ends it as it would one file at a
  // time: the others stop taking files, and it is reported once, below.
  std::mutex error_mutex;
  std::exception_ptr error;
  auto work = [&] {
    for (std::size_t i; (i = next++) < inputs.size();) {
      const std::string& input = inputs[i];
      bool ok = false;
      try {
        if (o.detect) {
          ok = o.window ? WindowDetect(input, r) : FullDetect(o, input, r);
        } else {
          ok = ConvertFile(o, engine, input, r, progress, batch ? &*batch : nullptr);
        }
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        next = inputs.size();
      }
      if (!ok) {
        any_failed = true;
        ++RunTally().failed;
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t k = 1; k < jobs; ++k) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer at once, then
    }
  }
  work();
  for (auto& w : workers) w.join();
  // What was converted before an end is committed, as one file at a time would have it.
  if (batch) {
    batch->Flush();
    if (batch->Failed()) any_failed = true;
  }
  if (error) std::rethrow_exception(error);
  if (o.recursive && !o.detect) r.Note("", TallyLine(RunTally()));
  return any_failed ? kExitFailed : kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args) { return CheckedExit(RunChecked(args)); }

}  // namespace vesmira::cli
