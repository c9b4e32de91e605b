#pragma once
// One input's conversion, shared by the full and the letter-only engines:
// where its output goes and the steps around the write (backup, commit,
// date, flush).
#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/report.h"
#include "conversion/convert_command.h"
#include "platform/file_io.h"

namespace vesmira::cli {

struct Target {
  std::string path;        // empty for standard output
  bool to_stdout = false;
  bool replaces_input = false;
  std::string walk_root;   // the folder -r walked to find the input, if it did
};

// Where the conversion of `input` goes; false (reported) when no name can be made.
bool ChooseTarget(const Options& o, const std::string& input, Target* target, Reporter& r);

// Opens the writer for the target (the null device under --dry-run); in place,
// bound to the very file `in` was opened on.
bool OpenTarget(const Options& o, const Target& target, const platform::InputFile& in, platform::SafeWriter& out,
                std::string* reason);

// Runs before the output replaces an existing file: the backup under -b.
// `made` tells whether one was made (and must go again if the write fails).
bool BackUpTarget(const Options& o, const std::string& input, const Target& target, bool* made, Reporter& r);

// After a successful commit: what the writer could not carry over, the
// input's date under -k.
bool AfterCommit(const Options& o, const std::string& input, const Target& target, const platform::SafeWriter& out,
                 std::optional<std::int64_t> input_time, Reporter& r);

// The input's modification time when -k asks for it.
std::optional<std::int64_t> InputTime(const Options& o, const std::string& input);

// A file that a folder walk (-r) found below `root`: it is opened, and its
// output's folder reached, from `root` without following a symbolic link.
void NoteWalkRoot(const std::string& file, const std::string& root);

// Opens the input ("-": standard input); measures a file (-1 for standard
// input, a pipe or a device, which are read as streams).
bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r);

// The -v / --dry-run line after a successful write.
void ReportWritten(const Options& o, const std::string& input, const Target& target, std::uint64_t bytes,
                   Reporter& r);

}  // namespace vesmira::cli
