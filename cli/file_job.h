#pragma once
// One input file's conversion, from its name to its report: where the output
// goes, what the input is read as, the conversion, the backup, the commit (at
// once, or waiting in a CommitBatch) and the lines that say what became of
// it. Whether the complete conversion or the window's runs is chosen once a
// run, as its Engine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/options.h"
#include "cli/report.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/charsets/charsets.h"
#include "conversion/detect/detector.h"
#include "conversion/transcode/transcode.h"
#include "platform/file_io.h"

namespace vesmira::cli {

class CommitBatch;

// The complete conversion: every character of every code page, UTF-8 and
// UTF-16 both ways, and the detector that says how sure it is.
struct FullSettings {
  std::optional<Charset> from;  // nothing: detected from each input
  Charset to = Charset::kUtf8;
  bool drop = false, translit = false;
};

// The window's own conversion (--window, --letters-only): its list rows, its
// autodetection, its reports and its mark.
struct WindowSettings {
  std::optional<int> from;  // nothing: the window's autodetection
  int to = kUtf8;
};

using Engine = std::variant<FullSettings, WindowSettings>;

struct Target {
  std::string path;        // empty for standard output
  bool to_stdout = false;
  bool replaces_input = false;
  std::string walk_root;   // the folder -r walked to find the input, if it did
};

class FileJob {
 public:
  // `batched`: a batch takes the commit of a file whose output is a file of its own.
  FileJob(const Options& o, const Engine& engine, std::string input, Reporter& r, Progress& p, bool batched);
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  enum class Stage {
    kFailed,  // said on standard error; no file written
    kDone,    // converted and committed, or left alone as it should be
    kWaits,   // converted; its commit is the batch's, and Committed follows it
  };
  // The file's life up to its commit, and the commit itself unless it waits.
  Stage Convert();

  // For the batch: the new file, its size, and what follows its commit.
  platform::SafeWriter& Writer() { return out_; }
  std::uint64_t OutputBytes() const { return result_.bytes_out; }
  // The report after the commit; false when the file failed.
  bool Committed(bool committed, const std::string& reason);

 private:
  // Where the output goes; false (reported) when no name can be made.
  bool ChooseTarget();
  // The input's modification time when -k asks for it.
  std::optional<std::int64_t> InputTime() const;
  // The writer for the target (the null device under --dry-run); in place,
  // bound to the very file `in` was opened on.
  bool OpenTarget(const platform::InputFile& in, std::string* reason);
  // Before the output replaces an existing file: the backup under -b.
  bool BackUpTarget();
  void RemoveBackup() const;
  // After a successful commit: what the writer could not carry over, the
  // input's date under -k.
  bool AfterCommit();
  std::string Where() const;

  // The complete conversion.
  Stage ConvertFully(const FullSettings& s);
  std::optional<Stage> Repair(const FullSettings& s);
  Stage ConvertStreamInput(const FullSettings& s, platform::InputFile in);
  std::optional<Charset> ChooseDetected(const Detection& d);
  bool SkipsAsNotText(const Detection& d);
  enum class Agreement { kAgrees, kLeftAlone, kSkipped };
  Agreement AgreesWithFrom(Charset from, platform::InputFile& in);
  TranscodeOptions MakeOptions(const FullSettings& s, Charset from, bool had_mark) const;
  Stage ConvertOpened(const TranscodeOptions& options, platform::InputFile& in, std::int64_t size, bool may_wait);
  bool WriteConverted(const platform::InputFile& in, const std::string& converted);
  Stage ReportFailure(const TranscodeOptions& options);
  Stage Complete(bool waits);

  // The window's conversion.
  Stage ConvertAsWindow(const WindowSettings& w);

  const Options& o_;
  const Engine& engine_;
  const std::string input_;
  Reporter& r_;
  Progress& p_;
  const bool batched_;
  Target t_;
  std::optional<std::int64_t> input_time_;
  platform::SafeWriter out_;
  TranscodeResult result_;
  bool backup_made_ = false;
};

// Converts `input` as one FileJob, its commit perhaps waiting in `batch`
// (true meanwhile: the batch reports a failure at the commit); false when
// the file failed.
bool ConvertFile(const Options& o, const Engine& engine, const std::string& input, Reporter& r, Progress& p,
                 CommitBatch* batch);

// What became of the files of a run, for the last line of -r -v.
struct Tally {
  std::atomic<std::size_t> converted{0}, unchanged{0}, not_text{0}, ours{0}, failed{0};
};
Tally& RunTally();
// The line itself, "Files: 3 converted, ...".
std::string TallyLine(const Tally& t);

}  // namespace vesmira::cli
