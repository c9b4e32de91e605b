#include "cli/job.h"

#include "cli/cli_names.h"
#include "language/texts.h"
#include "platform/file_extra.h"

#include <map>

namespace vesmira::cli {
namespace {

std::map<std::string, std::string>& WalkRoots() {
  static std::map<std::string, std::string> roots;
  return roots;
}

const std::string* WalkRootOf(const std::string& file) {
  const auto found = WalkRoots().find(file);
  return found == WalkRoots().end() ? nullptr : &found->second;
}

}  // namespace

void NoteWalkRoot(const std::string& file, const std::string& root) { WalkRoots()[file] = root; }

bool ChooseTarget(const Options& o, const std::string& input, Target* t, Reporter& r) {
  *t = Target{};
  if (const std::string* root = WalkRootOf(input)) t->walk_root = *root;
  if (o.output) {
    t->to_stdout = *o.output == "-";
    if (!t->to_stdout) t->path = *o.output;
  } else if (o.in_place) {
    t->path = input;
    t->replaces_input = true;
  } else if (o.naming) {
    std::string reason;
    if (!platform::NameableInput(input, &reason)) {
      r.Error(input, kWriteOutputError, reason);
      return false;
    }
    t->path = OutputName(input, *o.naming);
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
  if (o.dry_run) return out.Open(platform::NullDevice(), reason);
  if (t.to_stdout) return out.OpenStdout();
  out.SetSync(o.sync);
  if (!t.walk_root.empty()) out.SetWalkRoot(t.walk_root);
  if (t.replaces_input) return out.OpenReplacing(in, t.path, reason);
  return out.Open(t.path, reason);
}

bool BackUpTarget(const Options& o, const std::string& input, const Target& t, bool* made, Reporter& r) {
  *made = false;
  if (!o.backup_suffix || o.dry_run || t.to_stdout) return true;
  // Nothing to keep; below a walk's root, a name that cannot be reached
  // (its folder swapped for a link) is no such case.
  const platform::PathKind kind = platform::KindOf(t.path, t.walk_root);
  if (kind == platform::PathKind::kMissing || (kind != platform::PathKind::kFile && t.walk_root.empty())) return true;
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
  if (!o.keep_date || input == "-") return std::nullopt;
  std::int64_t time = 0;
  std::string reason;
  const std::string* root = WalkRootOf(input);
  if (!platform::GetModificationTime(input, &time, &reason, root ? *root : std::string())) return std::nullopt;
  return time;
}

bool AfterCommit(const Options& o, const std::string& input, const Target& t, const platform::SafeWriter& out,
                 std::optional<std::int64_t> input_time, Reporter& r) {
  if (o.dry_run || t.to_stdout) return true;
  if (!out.Notice().empty()) r.Warning(input, language::TrFormat("Warning: {0}", {language::Tr(out.Notice())}));
  std::string reason;
  if (input_time && !platform::SetModificationTime(t.path, *input_time, &reason, t.walk_root)) {
    r.Error(input, N_("Error: Unable to keep the modification time."), reason);
    return false;
  }
  return true;
}

bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r) {
  std::string reason;
  if (path == "-") {
    *size = -1;
    if (in.OpenStdin()) return true;
  } else if (const std::string* root = WalkRootOf(path)) {
    if (in.OpenBelow(*root, path, &reason)) {
      *size = in.Size(&reason);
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
    *size = in.Size(&reason);
    if (*size >= 0) return true;
  }
  r.Error(path, kOpenInputError, reason);
  return false;
}

void ReportWritten(const Options& o, const std::string& input, const Target& t, std::uint64_t bytes, Reporter& r) {
  const std::string where = t.to_stdout ? language::Tr("standard output") : QuoteName(t.path);
  const std::string size = language::TrFormat(bytes == 1 ? N_("{0} byte") : N_("{0} bytes"), {std::to_string(bytes)});
  if (o.dry_run) {
    r.Warning(input, language::TrFormat("would write {0} ({1})", {where, size}));
  } else {
    r.Note(input, language::TrFormat("Conversion completed: wrote {0} ({1}).", {where, size}));
  }
}

}  // namespace vesmira::cli
