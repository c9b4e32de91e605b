#pragma once
// The command line of vesmira-convert: what was asked for, checked for usage
// errors before any file is touched.
#include <optional>
#include <string>
#include <vector>

namespace vesmira::cli {

struct Options {
  std::vector<std::string> inputs;   // empty: standard input
  std::optional<std::string> from;
  std::string to = "UTF-8";
  std::optional<std::string> output;
  bool in_place = false;
  std::optional<int> naming;
  bool drop = false;                 // -c
  bool translit = false;
  bool window = false;               // the window's conversion, detection and reports
  bool letters_only = false;         // the same with the eighteen letters alone
  bool repair = false;               // undo an earlier wrong conversion first
  bool force = false;                // convert even what looks wrong for it
  std::optional<int> jobs;           // files converted at once (-j); nothing: as many as useful
  bool bom = false, no_bom = false;
  std::string eol = "keep";
  bool keep_date = false;
  std::optional<std::string> backup_suffix;
  bool dry_run = false;
  bool recursive = false;
  std::vector<std::string> include;  // file name patterns -r takes, any case; none given: *.txt
  bool detect = false, detect_all = false;
  bool list = false;
  bool progress = false;
  bool sync = false;
  bool quiet = false, verbose = false;
};

// Prints a usage error to standard error; returns the usage exit status.
int UsageError(const std::string& text);

// The text of --help.
const std::string& HelpText();

// Parses `args` (the program name first). Returns an exit status when the run
// ends here: --help and --version (printed to standard output), or a usage
// error (printed to standard error, with a suggestion for a misspelt option).
std::optional<int> ParseOptions(const std::vector<std::string>& args, Options* options);

}  // namespace vesmira::cli
