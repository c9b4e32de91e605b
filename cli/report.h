#pragma once
// Report lines on standard error, each prefixed with the file's name quoted so
// that no control character reaches the terminal raw; and the progress line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vesmira::cli {

// 'name' as the shell would read it back; $'...' with escapes when the name
// holds control characters, quotes, backslashes or bytes that are not UTF-8.
// On Windows "C:\dir\a.txt", as cmd.exe users write names; the escapes only
// for what cmd.exe cannot show or write (control characters, a double quote).
std::string QuoteName(std::string_view name);
enum class NameStyle { kShell, kCmd };
std::string QuoteNameAs(std::string_view name, NameStyle style);
// The name as it is when it needs no quoting, else QuoteName (for -d lines).
std::string ShowName(std::string_view name);

enum class Verbosity { kQuiet, kNormal, kVerbose };

class Reporter {
 public:
  explicit Reporter(Verbosity v) : verbosity_(v) {}
  Verbosity verbosity() const { return verbosity_; }
  // Errors always; warnings unless quiet; notes only when verbose.
  void Error(std::string_view name, std::string_view text, std::string_view reason = {});
  void Warning(std::string_view name, std::string_view text);
  void Note(std::string_view name, std::string_view text);
  // While set, each finished line is offered to `hold` first, which keeps it
  // (true) to print it later in its place, with Put.
  void SetHold(std::function<bool(const std::string& line)> hold) { hold_ = std::move(hold); }
  static void Put(const std::string& line);

 private:
  void Line(std::string_view name, std::string_view text, std::string_view reason);
  Verbosity verbosity_;
  std::function<bool(const std::string& line)> hold_;
};

// "12.0 MiB of 256.0 MiB, 180 MiB/s, 0:01 left" on one line of standard
// error, redrawn at most a few times a second. Shown from the start when
// forced; on a terminal only once the work has taken a second.
class Progress {
 public:
  Progress(bool enabled, bool forced) : enabled_(enabled), forced_(forced) {}
  void Start(std::string_view name, std::int64_t total);
  void Update(std::uint64_t done);
  void Finish();  // clears the line

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_, forced_;
  bool shown_ = false;
  std::string name_;
  std::int64_t total_ = -1;
  Clock::time_point start_{}, last_{};
};

}  // namespace vesmira::cli
