/*
 * Carries one input's conversion around its write. ChooseTarget decides where the output goes,
 * OpenTarget opens the SafeWriter for it, and BackUpTarget copies an existing target first. After
 * the commit, AfterCommit reports the writer's notice and restores the date that InputTime read
 * beforehand. A process-wide map records which inputs a -r walk found, so opening, backing up and
 * dating go through the walk's root. CommitBatch gathers writers from many files and commits them
 * together on its own thread while the next batch fills, and holds the reporter's lines so they
 * come out after their file's commit; RunTally counts the outcomes for the summary line.
 */
#include "cli/job.h"

#include "cli/cli_names.h"
#include "language/texts.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <map>

namespace vesmira::cli {
namespace {

// A function-local static, so the map is built at its first use; it is keyed by the path exactly
// as the walk passed it, and a second note for the same file replaces the root.
std::map<std::string, std::string>& WalkRoots() {
  static std::map<std::string, std::string> roots;
  return roots;
}

// Returns a pointer into the map's entry. nullptr means an argument named the file, so callers
// open and write by the plain path.
const std::string* WalkRootOf(const std::string& file) {
  const auto found = WalkRoots().find(file);
  return found == WalkRoots().end() ? nullptr : &found->second;
}

}  // namespace

void NoteWalkRoot(const std::string& file, const std::string& root) { WalkRoots()[file] = root; }

bool FoundByWalk(const std::string& file) { return WalkRootOf(file) != nullptr; }

// One tally for the whole run. Its counters are atomic, so job threads and the committer can count
// without the batch's mutex.
Tally& RunTally() {
  static Tally tally;
  return tally;
}

// Skipped is the sum of not_text and ours, shown with its two parts: not_text 2 and ours 1 give "3
// skipped (2 not text, 1 backups ...)". Each counter is loaded on its own, so a line made while
// files still finish need not be one snapshot.
std::string TallyLine(const Tally& t) {
  const auto n = [](std::size_t v) { return std::to_string(v); };
  return language::TrFormat("Files: {0} converted, {1} unchanged, {2} skipped ({3} not text, {4} backups or "
                            "temporaries of this program), {5} failed.",
                            {n(t.converted.load()), n(t.unchanged.load()), n(t.not_text.load() + t.ours.load()),
                             n(t.not_text.load()), n(t.ours.load()), n(t.failed.load())});
}

// Picks by precedence: -o, then -i, then -n, else standard output; CheckCombinations allows only
// one of the first three. *t is reset first, so nothing from an earlier input carries over.
bool ChooseTarget(const Options& o, const std::string& input, Target* t, Reporter& r) {
  *t = Target{};
  if (const std::string* root = WalkRootOf(input)) t->walk_root = *root;
  if (o.output) {
    // "-o -" means standard output, with path left empty.
    t->to_stdout = *o.output == "-";
    if (!t->to_stdout) t->path = *o.output;
  } else if (o.in_place) {
    t->path = input;
    t->replaces_input = true;
  } else if (o.naming) {
    std::string reason;
    // -n writes beside the input, so the input's own name must allow that; the platform's reason
    // is what gets reported.
    if (!platform::NameableInput(input, &reason)) {
      r.Error(input, kWriteOutputError, reason);
      return false;
    }
    t->path = OutputName(input, *o.naming);
    // An empty result means the rule could not be applied to this name, and that is reported
    // rather than opening an empty path.
    if (t->path.empty()) {
      r.Error(input, kWriteOutputError, language::Tr("no output name can be made from this name"));
      return false;
    }
  } else {
    t->to_stdout = true;
  }
  return true;
}

bool OpenTarget(const Options& o, const Target& t, const platform::InputFile& in, platform::SafeWriter& out,
                std::string* reason) {
  // A dry run still converts everything into the null device, so bad input is still found and
  // reported; sync and walk root do not apply to it or to standard output.
  if (o.dry_run) return out.Open(platform::NullDevice(), reason);
  if (t.to_stdout) return out.OpenStdout();
  // Both are set before either open call, so they hold for the file that gets opened.
  out.SetSync(o.sync);
  if (!t.walk_root.empty()) out.SetWalkRoot(t.walk_root);
  // In place, the writer gets the open input, so it replaces the very file that was read.
  if (t.replaces_input) return out.OpenReplacing(in, t.path, reason);
  return out.Open(t.path, reason);
}

bool BackUpTarget(const Options& o, const std::string& input, const Target& t, bool* made, Reporter& r) {
  *made = false;
  // No backup without -b, under --dry-run or to standard output; *made stays false, so the
  // caller's undo does nothing.
  if (!o.backup_suffix || o.dry_run || t.to_stdout) return true;
  // Nothing to keep; below a walk's root, a name that cannot be reached
  // (its folder swapped for a link) is no such case.
  const platform::PathKind kind = platform::KindOf(t.path, t.walk_root);
  // A missing target needs no copy. Outside a walk only a regular file is backed up; below a walk
  // any other existing kind goes on to MakeBackup with the root, which reports it instead of
  // skipping it.
  if (kind == platform::PathKind::kMissing || (kind != platform::PathKind::kFile && t.walk_root.empty())) return true;
  // The backup is the target name plus the suffix: "a.txt" with "~" gives "a.txt~".
  const std::string backup = t.path + *o.backup_suffix;
  std::string reason;
  if (!platform::MakeBackup(t.path, backup, &reason, t.walk_root)) {
    r.Error(input, N_("Error: Unable to make the backup copy; nothing was changed."), QuoteName(backup) + ": " + reason);
    return false;
  }
  *made = true;
  return true;
}

std::optional<std::int64_t> InputTime(const Options& o, const std::string& input) {
  // No time without -k or for standard input. A failed read also gives nullopt rather than an
  // error, so the conversion goes on and the date is simply not kept.
  if (!o.keep_date || input == "-") return std::nullopt;
  std::int64_t time = 0;
  std::string reason;
  const std::string* root = WalkRootOf(input);
  if (!platform::GetModificationTime(input, &time, &reason, root ? *root : std::string())) return std::nullopt;
  return time;
}

bool AfterCommit(const Options& o, const std::string& input, const Target& t, const platform::SafeWriter& out,
                 std::optional<std::int64_t> input_time, Reporter& r) {
  // Runs only after a successful commit. Dry runs and standard output have no file to warn about
  // or to date.
  if (o.dry_run || t.to_stdout) return true;
  if (!out.Notice().empty()) r.Warning(input, language::TrFormat("Warning: {0}", {language::Tr(out.Notice())}));
  std::string reason;
  // The date goes on the output path, reached through the walk root when a walk found the input.
  if (input_time && !platform::SetModificationTime(t.path, *input_time, &reason, t.walk_root)) {
    r.Error(input, N_("Error: Unable to keep the modification time."), reason);
    return false;
  }
  return true;
}

// Chooses how to open by what the path is: "-" is standard input, a walk-found file is opened
// below its root, a folder is refused with a hint about -r, a pipe or device is read as a stream,
// and anything else is opened as a file. A negative measured size counts as a failure, and every
// failing branch falls through to the one report at the end.
bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r) {
  std::string reason;
  // A regular file was measured as it was opened.
  const auto measure = [&] { return in.Stamp().valid ? in.Stamp().size : in.Size(&reason); };
  if (path == "-") {
    *size = -1;
    if (in.OpenStdin()) return true;
  } else if (const std::string* root = WalkRootOf(path)) {
    if (in.OpenBelow(*root, path, &reason)) {
      *size = measure();
      if (*size >= 0) return true;
    }
  } else if (const auto kind = platform::KindOf(path); kind == platform::PathKind::kFolder) {
    reason = language::Tr("a folder; -r converts the files below it");
  } else if (kind == platform::PathKind::kOther) {
    // A pipe (named, or a process substitution's /dev/fd/N) or a device:
    // read as a stream, as standard input is.
    *size = -1;
    if (in.OpenStream(path, &reason)) return true;
  } else if (in.Open(path, &reason)) {
    *size = measure();
    if (*size >= 0) return true;
  }
  r.Error(path, kOpenInputError, reason);
  return false;
}

// The count is singular only for exactly one byte. A dry run's line goes out as a warning, and a
// real write's line as a note.
void ReportWritten(const Options& o, const std::string& input, const Target& t, std::uint64_t bytes, Reporter& r) {
  const std::string where = t.to_stdout ? language::Tr("standard output") : QuoteName(t.path);
  const std::string size = language::TrFormat(bytes == 1 ? N_("{0} byte") : N_("{0} bytes"), {std::to_string(bytes)});
  if (o.dry_run) {
    r.Warning(input, language::TrFormat("would write {0} ({1})", {where, size}));
  } else {
    r.Note(input, language::TrFormat("Conversion completed: wrote {0} ({1}).", {where, size}));
  }
}

// max_files is raised to at least 1. With one file per batch no committer thread starts, and every
// Add hands on at once on the calling thread. If the thread cannot be created, committer_ stays
// unjoinable and HandOn commits in place.
CommitBatch::CommitBatch(Reporter& r, std::size_t max_files, std::uint64_t max_bytes)
    : r_(r), max_files_(std::max<std::size_t>(max_files, 1)), max_bytes_(max_bytes) {
  // Room for one writer only (few descriptors): each is committed as it comes.
  try {
    if (max_files_ > 1) committer_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: each batch is committed where it fills.
  }
  // From here on the reporter asks Hold about each line, so lines can queue behind the files still
  // waiting to commit.
  r_.SetHold([this](const std::string& line) { return Hold(line); });
}

// Commits what still waits, then sets closing_ so that Run returns once full_ is empty, and joins
// it. The reporter hook is removed only after that, so no held line is lost. An error rethrown by
// Flush stops here, because a destructor cannot pass it on.
CommitBatch::~CommitBatch() {
  try {
    Flush();
  } catch (...) {
    // Ending anyway (out of memory): what was not committed stays as it was.
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (committer_.joinable()) committer_.join();
  r_.SetHold(nullptr);
}

bool CommitBatch::Hold(const std::string& line) {
  // The committer's own lines come from the Then callbacks, which already run in their file's
  // place.
  if (committer_id_.load() == std::this_thread::get_id()) return false;  // said in its place
  std::lock_guard lock(mutex_);
  // A line is held only while something fills, waits or commits; with nothing pending it is
  // printed at once. A held line keeps its place among the writers, so it comes out after the
  // commits queued before it.
  if (items_.empty() && full_.empty() && !committing_) return false;
  items_.push_back(Item{line, nullptr, nullptr});
  return true;
}

// Called with the lock held. With a committer it waits until no full batch is queued, so at most
// one batch commits while one waits. Without one it also waits for another thread's commit to end,
// then commits the batch on this thread. An error stops the wait.
void CommitBatch::HandOn(std::unique_lock<std::mutex>& lock) {
  if (items_.empty()) return;
  // One batch fills while one commits: the descriptors they hold stay bounded.
  // Without a committer, the thread that fills a batch commits it, one at a time.
  changed_.wait(lock, [&] { return (full_.empty() && (committer_.joinable() || !committing_)) || error_; });
  full_.push_back(std::move(items_));
  items_.clear();
  files_ = 0;
  bytes_ = 0;
  if (committer_.joinable()) {
    changed_.notify_all();
    return;
  }
  // This thread commits the batch itself with the lock released, so other jobs keep adding;
  // committer_id_ makes Hold print this thread's report lines directly.
  std::vector<Item> batch = std::move(full_.front());
  full_.clear();
  committing_ = true;
  committer_id_ = std::this_thread::get_id();
  lock.unlock();
  // Relocks and clears the committing state on both the normal and the throwing path, so waiters
  // in HandOn and Flush wake, and the caller finds the lock held again.
  auto done = [&] {
    lock.lock();
    committer_id_ = std::thread::id();
    committing_ = false;
    changed_.notify_all();
  };
  try {
    Commit(batch);
  } catch (...) {
    done();
    throw;
  }
  done();
}

void CommitBatch::Add(std::unique_ptr<platform::SafeWriter> out, std::uint64_t bytes, Then then) {
  std::unique_lock lock(mutex_);
  // An error saved by the committer thread is thrown to the next adder.
  if (error_) std::rethrow_exception(error_);
  items_.push_back(Item{std::string(), std::move(out), std::move(then)});
  ++files_;
  bytes_ += bytes;
  // Either limit hands the batch on. With max_files 64, the 64th Add hands on; a single file
  // larger than max_bytes is handed on by itself.
  if (files_ >= max_files_ || bytes_ >= max_bytes_) HandOn(lock);
}

void CommitBatch::Flush() {
  std::unique_lock lock(mutex_);
  // Hands on the partly filled batch, then waits until nothing is queued or committing.
  HandOn(lock);
  changed_.wait(lock, [&] { return (full_.empty() && !committing_) || error_; });
  // Runs only after every queued commit has ended.
  platform::SafeWriter::FinishRemovals();  // nothing of theirs left behind
  // The saved error is cleared as it is thrown, so the destructor's second Flush does not throw it
  // again.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void CommitBatch::Run() {
  // Set first, so Hold lets this thread's report lines through.
  committer_id_ = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Batches are taken in the order they were queued. The loop returns only when closing_ is set
    // and no batch waits, so the destructor's join commits everything queued.
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    if (full_.empty()) return;
    std::vector<Item> batch = std::move(full_.front());
    full_.erase(full_.begin());
    committing_ = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      Commit(batch);
    } catch (...) {
      error = std::current_exception();
    }
    batch.clear();  // writers not committed (an error) abandoned here
    lock.lock();
    committing_ = false;
    // Only the first error is kept, to be rethrown by the next Add or Flush; the loop goes on with
    // the next batch.
    if (error && !error_) error_ = error;
    changed_.notify_all();
  }
}

// The writers are gathered in item order and committed in one call. committed and reasons are
// indexed by writer position, which k tracks past the held lines: items [line, w0, line, w1] give
// writers [w0, w1], and each line prints between the callbacks at its own place.
void CommitBatch::Commit(std::vector<Item>& items) {
  std::vector<platform::SafeWriter*> writers;
  for (auto& item : items) {
    if (item.out) writers.push_back(item.out.get());
  }
  std::vector<std::string> reasons;
  const std::vector<bool> committed = platform::SafeWriter::CommitTogether(writers, &reasons);
  std::size_t k = 0;
  for (auto& item : items) {
    if (!item.out) {
      Reporter::Put(item.line);
    } else {
      // A false from the callback marks the batch failed and counts one failure in the run's
      // tally.
      if (!item.then(committed[k], reasons[k], *item.out)) {
        failed_ = true;
        ++RunTally().failed;
      }
      ++k;
    }
  }
}

bool CommitOrWait(CommitBatch* batch, std::unique_ptr<platform::SafeWriter> out, std::uint64_t bytes,
                  const CommitBatch::Then& then) {
  // With a batch, true comes back at once, and the callback's verdict shows later through
  // Failed().
  if (batch) {
    batch->Add(std::move(out), bytes, then);
    return true;
  }
  std::string reason;
  const bool committed = out->Commit(&reason);
  return then(committed, reason, *out);
}

}  // namespace vesmira::cli
