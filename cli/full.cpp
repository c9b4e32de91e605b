/*
 * Turns detector and repair results into the text that -d and the reports print, lists every
 * charset with its aliases, and runs -d on one input. FullDetect opens the input and reads its
 * start for the repair search. It gives that start back so that the detector reads the same bytes,
 * then prints one line from DescribeDetection. A likely earlier mis-conversion is added to that
 * line only when the detection is UTF-8 and FindRepair finds one. Score supplies the two-decimal
 * number that each described charset carries.
 */
#include "cli/full.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/input.h"
#include "conversion/charsets/charset_names.h"
#include "conversion/files/detect_file.h"
#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "platform/console.h"

namespace vesmira::cli {
namespace {

// "CP775 (0.97)", in a form that -f and iconv take back.
std::string DescribeDetection(const Detection& d, bool all) {
  // With `all`, every ranked candidate is listed, comma-separated, without parentheses; e.g. two
  // candidates give "CP775 0.97, X 0.41". An unknown detection gets "unknown; " before them, or
  // just "unknown" when there are none.
  if (all) {
    std::string out;
    if (d.kind == Detection::Kind::kEmpty) return "ASCII (empty)";
    if (d.kind == Detection::Kind::kAscii) return "ASCII 1.00";
    if (d.kind == Detection::Kind::kUnknown) out = d.ranked.empty() ? "unknown" : "unknown; ";
    for (const auto& c : d.ranked) {
      // Compares addresses, not values, so only the first element goes without a separator, even
      // when two entries are equal.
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

std::string Finding(const RepairFinding& f) { return DescribeRepair(f.chain) + " (" + Score(f.confidence) + ")"; }

// What -d says of a file that looks converted wrongly before, from its start.
std::optional<RepairFinding> LikelyAccident(const std::string& start, const Detection& d) {
  // Only input detected as UTF-8 is searched for an earlier mis-conversion.
  if (d.kind != Detection::Kind::kCharset || d.charset != Charset::kUtf8) return std::nullopt;
  const RepairFinding f = FindRepair(AsBytes(start));
  if (!f.found) return std::nullopt;
  return f;
}

}  // namespace

std::string Score(double score) {
  // "%.2f" rounds, so 0.966 prints as "0.97".
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", score);
  return text;
}

std::string BestGuesses(const Detection& d) {
  std::string out;
  // At most the first three ranked candidates are shown; with none, the text is "none".
  for (std::size_t i = 0; i < d.ranked.size() && i < 3; ++i) {
    if (!out.empty()) out += ", ";
    out += std::string(CanonicalName(d.ranked[i].charset)) + " " + Score(d.ranked[i].score);
  }
  return out.empty() ? "none" : out;
}

std::string DetectionNote(const Detection& d) {
  if (d.kind != Detection::Kind::kCharset) return DescribeDetection(d, false);
  return language::TrFormat(d.byte_order_mark ? N_("{0} ({1}, with byte-order mark)") : N_("{0} ({1})"),
                            {CanonicalName(d.charset), Score(d.confidence)});
}

std::string RepairNote(const RepairChain& chain) {
  std::string s(chain.original);
  // The first wrong reading follows the original name with a space, later ones with a comma. Two
  // readings A and B give "X read as A, saved as UTF-8, read as B, saved as UTF-8".
  for (std::size_t i = 0; i < chain.wrong_readings.size(); ++i)
    s += language::TrFormat(i == 0 ? N_(" read as {0}, saved as UTF-8") : N_(", read as {0}, saved as UTF-8"),
                            {chain.wrong_readings[i]});
  return s;
}

void FullList() {
  for (int i = 0; i < kCharsetKinds; ++i) {
    const auto names = CharsetAliases(static_cast<Charset>(i));
    std::string line(names.front());
    // Pads the first name to 14 columns so that the aliases line up, always leaving at least one
    // space; a 20-character name gets exactly one.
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
    // Under --repair the line is only the finding; the detection itself is dropped.
    line = o.repair ? Finding(*accident) : line + "; likely " + Finding(*accident) + ": --repair undoes it";
  }
  platform::WriteText(1, ShowName(input) + ": " + line + '\n');
  return true;
}

}  // namespace vesmira::cli
