/*
 * Turns the names people type into Charset values, and suggests a known name for one that matches
 * none. Each charset's aliases sit in their own array, and kAliases holds those arrays in the
 * enum's order, so a row index cast to Charset names the charset that row belongs to. Every
 * comparison runs both sides through Normalize, so case, '-', '_' and spaces never matter.
 * NearestCharsetName first keeps only aliases whose digits agree with the typed name, then ranks
 * those by EditDistance.
 */
#include "conversion/charsets/charset_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vesmira {
namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view kAscii[] = {"ASCII", "US-ASCII", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO646-US",
                                       "ISO_646.IRV:1991", "ISO-IR-6", "CSASCII", "US", "IBM367", "CP367", "646"};
constexpr std::string_view kCp770[] = {"CP770", "IBM770", "770"};
constexpr std::string_view kCp771[] = {"CP771", "IBM771", "KBL", "771"};
constexpr std::string_view kCp772[] = {"CP772", "IBM772", "LST-1284", "772"};
constexpr std::string_view kCp773[] = {"CP773", "IBM773", "773"};
constexpr std::string_view kCp774[] = {"CP774", "IBM774", "LST-1283", "774"};
constexpr std::string_view kCp775[] = {"CP775", "IBM775", "CSPC775BALTIC", "WINDOWS-775", "775"};
constexpr std::string_view kWindows1257[] = {"WINDOWS-1257", "CP1257", "X-CP1257", "WIN-1257", "1257"};
constexpr std::string_view kIso8859_13[] = {"ISO-8859-13", "ISO_8859-13", "ISO8859-13", "LATIN7", "L7",
                                            "ISO-IR-179",  "BALTIC",      "CSISOLATIN7", "CP28603"};
constexpr std::string_view kIso8859_4[] = {"ISO-8859-4",  "ISO_8859-4:1988", "ISO8859-4", "LATIN4", "L4",
                                           "ISO-IR-110", "CSISOLATIN4",     "CP28594"};
constexpr std::string_view kIso8859_10[] = {"ISO-8859-10", "ISO_8859-10:1992", "ISO8859-10", "LATIN6", "L6",
                                            "ISO-IR-157",  "CSISOLATIN6",      "CP28600"};
constexpr std::string_view kUtf8[] = {"UTF-8", "UTF8", "CP65001"};
constexpr std::string_view kUtf16[] = {"UTF-16", "UTF16"};
constexpr std::string_view kUtf16Le[] = {"UTF-16LE", "UTF16LE"};
constexpr std::string_view kUtf16Be[] = {"UTF-16BE", "UTF16BE"};

// FindCharset, CharsetAliases and the loops below rely on this order: row i must be the aliases of
// Charset i, and there must be kCharsetKinds rows.
constexpr std::array<Names, kCharsetKinds> kAliases = {
    Names(kAscii),        Names(kCp770),       Names(kCp771),      Names(kCp772),
    Names(kCp773),        Names(kCp774),       Names(kCp775),      Names(kWindows1257),
    Names(kIso8859_13),   Names(kIso8859_4),   Names(kIso8859_10), Names(kUtf8),
    Names(kUtf16),        Names(kUtf16Le),     Names(kUtf16Be),
};

// Lower case without '-', '_' and spaces: "ISO_8859-13" and "iso885913" meet.
std::string Normalize(std::string_view name) {
  // Only ASCII letters are lowered; any other byte, UTF-8 included, passes through unchanged. For
  // example, "Cp-1257" becomes "cp1257".
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

// `c` must be one of the enum's values, since it indexes kAliases directly.
std::span<const std::string_view> CharsetAliases(Charset c) { return kAliases[static_cast<std::size_t>(c)]; }

std::optional<Charset> FindCharset(std::string_view name) {
  const std::string wanted = Normalize(name);
  // A name that is empty, or made only of separators, matches nothing; returning here just skips
  // the scan.
  if (wanted.empty()) return std::nullopt;
  // Charsets are tried in enum order and aliases in the order listed, so the first match wins.
  for (int i = 0; i < kCharsetKinds; ++i) {
    for (const auto alias : kAliases[static_cast<std::size_t>(i)]) {
      if (Normalize(alias) == wanted) return static_cast<Charset>(i);
    }
  }
  return std::nullopt;
}

bool IsForeignCharsetName(std::string_view name) {
  // These are compared against Normalize's output without being normalized themselves, so each
  // must be written in lower case with no '-', '_' or spaces, or it can never match.
  static constexpr std::string_view kForeign[] = {
      "latin1", "l1",     "iso88591", "cp1252",  "windows1252", "1252",     "ansi",   "cp1251",    "windows1251", "1251",
      "koi8r",  "koi8u",  "iso88592", "latin2",  "cp1250",      "windows1250", "1250", "cp437",   "437",         "cp850",
      "850",    "cp866",  "866",      "iso88595", "iso885915",  "latin9",   "macroman", "macintosh"};
  const std::string n = Normalize(name);
  return std::find(std::begin(kForeign), std::end(kForeign), n) != std::end(kForeign);
}

std::string NearestCharsetName(std::string_view unknown) {
  const std::string wanted = Normalize(unknown);
  // A different number is a different charset ("latin1" is not "latin7",
  // "utf-32" not "utf-8", "iso8859-14" not "iso8859-4"); a digit typed twice
  // ("cp7755") is a typo.
  auto doubled = [](const std::string& longer, const std::string& shorter) {
    // True when `longer` is `shorter` with one character written twice in a row. For example,
    // "7755" against "775": at i = 3 the two '5's match, and dropping one leaves "775".
    if (longer.size() != shorter.size() + 1) return false;
    for (std::size_t i = 1; i < longer.size(); ++i) {
      if (longer[i] == longer[i - 1] && longer.substr(0, i) + longer.substr(i + 1) == shorter) return true;
    }
    return false;
  };
  auto digits = [](std::string_view s) {
    std::string d;
    for (const char c : s)
      if (c >= '0' && c <= '9') d += c;
    return d;
  };
  const std::string wanted_digits = digits(wanted);
  std::string best;
  // A suggestion must be strictly closer than min(3, ceil(length / 2)). For example, "utf" (length
  // 3) gives 2, so only aliases at distance 1 or 0 qualify. An empty name gives 0, which nothing
  // can beat, so the result is empty.
  std::size_t best_distance = std::min<std::size_t>(3, (wanted.size() + 1) / 2);
  for (const auto& names : kAliases) {
    for (const auto alias : names) {
      // Aliases whose digits differ from the typed ones are skipped however close their letters
      // are. For example, "latin1" is one edit from "latin7" but is never offered it.
      const std::string alias_digits = digits(Normalize(alias));
      if (alias_digits != wanted_digits && !doubled(alias_digits, wanted_digits) && !doubled(wanted_digits, alias_digits))
        continue;
      const std::size_t d = EditDistance(wanted, Normalize(alias));
      // A tie keeps the alias found first, because the test is strict. The alias is returned as it
      // is spelled in the table, not in normalized form.
      if (d < best_distance) best = std::string(alias), best_distance = d;
    }
  }
  return best;
}

// Levenshtein distance kept in one row: O(|a|·|b|) time and O(|b|) memory. For example, "cp7755"
// against "cp775" gives 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // Before this line, row[j] still holds the previous row's value (a deletion) and row[j-1]
      // holds this row's (an insertion). `diagonal` keeps the previous row's row[j-1] for a
      // replacement or a match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace vesmira
