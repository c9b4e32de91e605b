/*
 * Builds the lines this program writes to standard error. Every name passes through QuoteNameAs,
 * which wraps it in plain quotes when nothing needs escaping and otherwise writes $'...' with
 * backslash and \xHH escapes, so no control character or invalid UTF-8 reaches the terminal raw.
 * Reporter drops lines by verbosity, then offers each finished line to the hold callback before
 * printing it. Progress redraws one line in place; Start must come before Update, and Finish wipes
 * the line.
 */
#include "cli/report.h"

#include <cinttypes>
#include <cstdio>

#include "conversion/base/utf8.h"
#include "language/texts.h"
#include "platform/console.h"

namespace vesmira::cli {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  // Undecodable bytes, C1 controls and U+2028/U+2029 all give 0, so callers escape them byte by
  // byte.
  const utf8::Read r = utf8::ReadChar(s, i);
  if (r.kind != utf8::Read::Kind::kChar) return 0;
  // C1 controls and the line/paragraph separators move terminals too.
  if ((r.cp >= 0x80 && r.cp <= 0x9F) || r.cp == 0x2028 || r.cp == 0x2029) return 0;
  return r.len;
}

#if defined(_WIN32)
constexpr NameStyle kNativeStyle = NameStyle::kCmd;
#else
constexpr NameStyle kNativeStyle = NameStyle::kShell;
#endif

bool NeedsEscapes(std::string_view s, NameStyle style = kNativeStyle) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // Shell style must escape its own quote and the backslash; cmd style must escape only the
    // double quote.
    if (style == NameStyle::kShell ? (c == '\'' || c == '\\') : c == '"') return true;
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) return true;
    i += n;
  }
  return false;
}

void Print(const std::string& line) {
  platform::WriteText(2, line);
  std::fflush(stderr);
}

std::string Size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) bytes /= 1024, ++unit;
  char text[32];
  // Divides by 1024 until below it or at TiB: 500 gives "500 B", 1536 gives "1.5 KiB".
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

}  // namespace

std::string QuoteName(std::string_view name) { return QuoteNameAs(name, kNativeStyle); }

std::string QuoteNameAs(std::string_view name, NameStyle style) {
  if (!NeedsEscapes(name, style)) {
    const char quote = style == NameStyle::kShell ? '\'' : '"';
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += quote;
    quoted.append(name);
    quoted += quote;
    return quoted;
  }
  std::string out = "$'";
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Control bytes and DEL get n = 0 without decoding, so they can never reach the copying
    // branch.
    const std::size_t n = c >= 0x20 && c != 0x7F ? Utf8Length(name, i) : 0;
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (n == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      // A whole valid character is copied at once and i skips past it, which is why the shared ++i
      // is bypassed.
      out.append(name.substr(i, n));
      i += n;
      continue;
    }
    ++i;
  }
  return out + "'";
}

std::string ShowName(std::string_view name) {
  // ": " separates the name from the result in the lines this feeds, so a name holding it is
  // quoted to stay unambiguous.
  if (NeedsEscapes(name) || name.find(": ") != std::string_view::npos) return QuoteName(name);
  return std::string(name);
}

void Reporter::Line(std::string_view name, std::string_view text, std::string_view reason) {
  std::string line = name.empty() ? "vesmira-convert" : QuoteName(name);
  line += ": ";
  // Constants come in English; a text made with TrFormat is already translated.
  line += language::Tr(text);
  if (!reason.empty()) {
    line += " (";
    // The system's reason may quote the name back at us.
    line += NeedsEscapes(reason) ? QuoteName(reason) : std::string(reason);
    line += ')';
  }
  line += '\n';
  // A held line is printed later by the holder through Put, not here.
  if (hold_ && hold_(line)) return;
  Print(line);
}

void Reporter::Put(const std::string& line) { Print(line); }

void Reporter::Error(std::string_view name, std::string_view text, std::string_view reason) {
  Line(name, text, reason);
}

void Reporter::Warning(std::string_view name, std::string_view text) {
  if (verbosity_ != Verbosity::kQuiet) Line(name, text, {});
}

void Reporter::Note(std::string_view name, std::string_view text) {
  if (verbosity_ == Verbosity::kVerbose) Line(name, text, {});
}

void Progress::Start(std::string_view name, std::int64_t total) {
  // Files side by side share one, disabled: it must not be touched then.
  if (!enabled_) return;
  name_ = QuoteName(name);
  total_ = total;
  start_ = last_ = Clock::now();
  shown_ = false;
}

void Progress::Update(std::uint64_t done) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // Unless forced, nothing is drawn during the first second, so short files never show a progress
  // line.
  if (!forced_ && now - start_ < std::chrono::seconds(1)) return;
  // After the first draw, redraws come at least 200 ms apart.
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = "\r" + name_ + ": " + Size(static_cast<double>(done));
  if (total_ > 0) line += language::TrFormat(" of {0}", {Size(static_cast<double>(total_))});
  line += ", " + Size(rate) + "/s";
  // The time left needs a known total not yet passed: 100 MiB left at 50 MiB/s gives 2 s, shown as
  // "0:02".
  if (total_ > 0 && rate > 0 && static_cast<std::uint64_t>(total_) >= done) {
    const auto left = static_cast<std::uint64_t>(static_cast<double>(static_cast<std::uint64_t>(total_) - done) / rate);
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, left / 60, left % 60);
    line += language::TrFormat(", {0} left", {text});
  }
  // "\r" returns to the start and ESC[K erases the rest of the line, so a shorter redraw leaves no
  // old characters behind.
  line += "\x1b[K";
  Print(line);
  shown_ = true;
}

void Progress::Finish() {
  if (shown_) Print("\r\x1b[K");
  shown_ = false;
}

}  // namespace vesmira::cli
