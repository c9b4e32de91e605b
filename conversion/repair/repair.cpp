#include "conversion/repair/repair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "conversion/base/utf8.h"
#include "conversion/charsets/charset_names.h"
#include "conversion/charsets/charsets.h"
#include "conversion/detect/detector_model.h"
#include "conversion/repair/repair_tables.h"

namespace vesmira {
namespace {

namespace dm = detect_model;

// Wrong readings, the most common first: where two explain a text alike, the
// earlier one is named.
constexpr std::array<std::string_view, 13> kReadings = {
    "WINDOWS-1252", "WINDOWS-1257", "ISO-8859-1", "WINDOWS-1251", "ISO-8859-13", "ISO-8859-4", "CP775",
    "CP770",        "CP771",        "CP772",      "CP773",        "CP774",       "ISO-8859-10"};
// What the text was first written in.
constexpr std::array<std::string_view, 11> kOriginals = {
    "UTF-8", "WINDOWS-1257", "CP775", "ISO-8859-13", "ISO-8859-4", "CP770",
    "CP771", "CP772",        "CP773", "CP774",       "ISO-8859-10"};

// Repair only when the repaired text is this much likelier (ln) than the
// text as it stands: a few characters' worth.
constexpr double kMargin = 7.0;
// A repair that changes nothing but words written as names may be reading a
// foreign name as a Lithuanian one ("Brontë" as "Brontė"; ChangesNamesAlone):
// it must gain this much more for each letter it changes in them ("Þórunn"
// as "Čėrunn" is two), and this much more for each of them that does not
// end as a Lithuanian word. Chosen on the folds of bench/repair_folds.sh.
constexpr double kNameLetter = 3.0;
constexpr double kForeignShapedName = 3.5;
// Beside words written with their marks, code pages that share the
// Lithuanian letters read one Baltic or Nordic name as another ("Ēriks" as
// "Šriks" between ISO-8859-10 and ISO-8859-4), and the other words, read alike
// in both, add nothing: such a repair pays this much more (chosen on the
// folds, where "Ēriks" passed the margin by ln 0.2 without it).
constexpr double kNamesBesideMarks = 2.0;
// A mix-up between 8-bit code pages changes letter for letter, and one
// foreign word can read as Lithuanian the other way ("Brontë" is "Brontė"
// in Windows-1257). The repaired text must then read as Lithuanian on its
// own by this much: more than a name alone on a line does.
constexpr double kLithuanianEnough = 20.0;
// One DOS code page read as another and the result saved as UTF-8 is the
// rarest accident, and a clean foreign word can read as one ("Cafés" in CP775
// is "Cafės" in CP770): it must gain this much more.
constexpr double kDosMixUpCost = 5.0;
// A later explanation (a rarer code page) replaces an earlier one only when it
// reads this much better; a second wrong reading must beat the best single
// one by the full margin (code pages that share most letters would otherwise
// "explain" a clean letter into a likelier one).
constexpr double kPrefer = 1.0;
// Lithuanian is often typed without its marks ("Aciu"), and then a foreign
// name's letters are the only ones beyond ASCII. ln of how common such text
// is beside text with its marks.
constexpr double kUnmarkedText = -2.0;
// A word whose case goes up after a lower-case letter, or down after two
// capitals ("GŠteborg"), is hardly ever written: ln of what it costs. So is a
// C1 control character (U+0080..U+009F), which an ISO-8859 reading makes of
// Windows' quotes, dashes and euro sign.
constexpr double kOddCase = 6.0;
constexpr double kC1Control = 6.0;
// The symbols of the nine Lithuanian letters (ą č ę ė į š ų ū ž) follow a-z.
constexpr std::uint8_t kFirstLithuanian = 27;
// Enough lines beyond ASCII to tell; ASCII reads the same in every candidate.
constexpr std::size_t kSampleBytes = 8u << 10;

// A code page as a wrong reading or an original: bytes to characters, and
// back. Windows' own tables give every byte a character, the ones its code
// page leaves undefined as U+0080..U+00FF of the same value; such a reading
// is undone too (glibc's never made those characters, so it is the same
// where both are defined).
struct CodePage {
  std::array<char32_t, 256> decode{};
  std::array<std::int16_t, 0x3000> encode{};  // -1: none; every character of these pages is below U+3000
  bool windows_fill = false;

  explicit CodePage(const std::array<char32_t, 256>& table, bool fill) : decode(table), windows_fill(fill) {
    if (fill) {
      for (int b = 0x80; b < 256; ++b) {
        if (decode[static_cast<std::size_t>(b)] == kUndefinedChar) decode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
      }
    }
    encode.fill(-1);
    for (int b = 255; b >= 0; --b) {
      const char32_t cp = decode[static_cast<std::size_t>(b)];
      if (cp < encode.size()) encode[cp] = static_cast<std::int16_t>(b);
    }
  }
  int Encode(char32_t cp) const { return cp < encode.size() ? encode[cp] : -1; }
};

const std::array<char32_t, 256>& TableOf(std::string_view name) {
  if (name == "WINDOWS-1252") return repair_tables::kWindows1252;
  if (name == "ISO-8859-1") return repair_tables::kIso8859_1;
  if (name == "WINDOWS-1251") return repair_tables::kWindows1251;
  return DecodeTable(*FindCharset(name));
}

// As a wrong reading (Windows software fills the gaps) and as an original
// (written by a program that knew the code page: no gaps filled).
const CodePage& Page(std::string_view name, bool as_reading) {
  struct Pages {
    std::vector<std::unique_ptr<CodePage>> reading, original;
    Pages() {
      for (auto n : kReadings)
        reading.push_back(std::make_unique<CodePage>(TableOf(n), n.substr(0, 8) == "WINDOWS-"));
      for (auto n : kOriginals) original.push_back(std::make_unique<CodePage>(TableOf(n == "UTF-8" ? "ISO-8859-1" : n), false));
    }
  };
  static const Pages pages;
  if (as_reading) {
    const auto at = std::find(kReadings.begin(), kReadings.end(), name) - kReadings.begin();
    return *pages.reading[static_cast<std::size_t>(at)];
  }
  const auto at = std::find(kOriginals.begin(), kOriginals.end(), name) - kOriginals.begin();
  return *pages.original[static_cast<std::size_t>(at)];
}

// One UTF-8 character at p (n bytes there): its code point and length, or
// length 0 when the bytes are not valid UTF-8.
std::pair<char32_t, std::size_t> NextUtf8(const std::uint8_t* p, std::size_t n) {
  const utf8::Read r = utf8::ReadChar(p, n);
  if (r.kind != utf8::Read::Kind::kChar) return {0, 0};
  return {r.cp, r.len};
}

void PutUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Undoes one wrong reading: the UTF-8 text back to the bytes it was read
// from. Fails at the first character the reading cannot have made.
bool UnreadUtf8(std::string_view utf8, const CodePage& reading, std::string* bytes, std::size_t* failed_at) {
  bytes->clear();
  bytes->reserve(utf8.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    if (p[i] < 0x80) {
      *bytes += static_cast<char>(p[i++]);
      continue;
    }
    const auto [cp, len] = NextUtf8(p + i, utf8.size() - i);
    const int b = len ? reading.Encode(cp) : -1;
    if (b < 0) {
      *failed_at = i;
      return false;
    }
    *bytes += static_cast<char>(b);
    i += len;
  }
  return true;
}

bool ValidUtf8(std::string_view s, std::size_t* failed_at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, len] = NextUtf8(p + i, s.size() - i);
    if (len == 0) {
      *failed_at = i;
      return false;
    }
    i += len;
  }
  return true;
}

// The original's bytes as text.
bool ReadOriginal(std::string_view bytes, std::string_view original, std::u32string* text, std::size_t* failed_at) {
  text->clear();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (original == "UTF-8") {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto [cp, len] = NextUtf8(p + i, bytes.size() - i);
      if (len == 0) {
        *failed_at = i;
        return false;
      }
      *text += cp;
      i += len;
    }
    return true;
  }
  const CodePage& page = Page(original, false);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char32_t cp = page.decode[p[i]];
    if (cp == kUndefinedChar) {
      *failed_at = i;
      return false;
    }
    *text += cp;
  }
  return true;
}

std::pair<std::uint8_t, std::uint8_t> Classify(char32_t cp) {
  if (cp == kUndefinedChar || cp == 0xFFFD) return {dm::kUndefined, dm::kNoCase};
  if (const dm::CharClass* cc = dm::FindCharClass(cp)) return {cc->symbol, cc->letter_case};
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return {dm::kControl, dm::kNoCase};
  if (cp >= 0x2500 && cp < 0x25A0) return {dm::kBox, dm::kNoCase};
  if (cp >= 0xC0 && cp < 0x250) return {dm::kOtherLatin, dm::kNoCase};
  if (cp >= 0x370 && cp < 0x2000) return {dm::kNonLatin, dm::kNoCase};
  return {dm::kSign, dm::kNoCase};
}

bool IsLetter(char32_t cp) {
  const auto sym = Classify(cp).first;
  return sym != dm::kSpace && sym <= dm::kNonLatin;
}

bool IsLithuanianLetter(char32_t cp) {
  const auto sym = Classify(cp).first;
  return sym >= kFirstLithuanian && sym < dm::kOtherLatin;
}

// A word written as a name is: a capital, then small letters or capitals
// alone ("Brontë", "BRONTË"), all of them Latin. "ß" has no capital in use,
// and a letter whose case the model does not know passes either way.
bool NameShaped(std::u32string_view word) {
  if (word.size() < 2) return false;
  bool small = false, capital = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto [sym, cas] = Classify(word[i]);
    if (sym > dm::kOtherLatin) return false;
    if (i == 0 && cas != dm::kUpper) return false;
    if (i > 0 && word[i] != U'ß') {
      small = small || cas == dm::kLower;
      capital = capital || cas == dm::kUpper;
    }
  }
  return !(small && capital);
}

// Lithuanian text quotes foreign names as they are written ("Brontë",
// "Þingvellir", "Ēriks"), and a mix-up between 8-bit code pages can read such
// a letter as a Lithuanian one ("Brontė"). Where a repair changes words
// written as names and nothing else, those names are all it rests on: the
// more letters it changes in them, and the less they end as Lithuanian words,
// the more the repair must gain. Where the text is written with its marks, a
// capital that starts a sentence is the commonest place for one-letter damage
// ("Ēuo lojo" for "Šuo lojo"), so a repair that changes such words alone is
// not one of names; a word before a colon labels what follows ("Ēriks: ..."),
// as names do.
struct NamesAlone {
  int names = 0;                     // 0: the repair changes more than names
  int letters = 0;                   // letters it changes in them
  int foreign_shaped = 0;            // of them, those not ending as a Lithuanian word
  bool foreign_letter_left = false;  // a changed name keeps a letter of another alphabet ("Þórður" as "Žóršur")
  bool beside_marks = false;         // another word, left as it is, holds a Lithuanian letter
};

char32_t FoldCase(char32_t cp) {
  static constexpr std::u32string_view kUpper = U"ĄČĘĖĮŠŲŪŽ", kLower = U"ąčęėįšųūž";
  if (cp >= U'A' && cp <= U'Z') return cp - U'A' + U'a';
  const auto at = kUpper.find(cp);
  return at == kUpper.npos ? cp : kLower[at];
}

// The repaired word ends as Lithuanian nouns, adjectives and names do, and
// the repair left that ending as it was ("Šimas", "Žilvinui", "IEŠKOMAS"):
// few foreign names end so ("Matías", "Kārlis"), and their letters still pay.
bool KeepsLithuanianEnding(std::u32string_view word, std::u32string_view now) {
  static constexpr std::u32string_view kEndings[] = {
      U"as", U"is", U"ys", U"us", U"ai", U"ui", U"os", U"ės", U"ų", U"ą", U"į", U"ę",
      U"ais", U"ams", U"oms", U"ims", U"ėms", U"oje", U"ėje", U"yje", U"uje"};
  for (const auto ending : kEndings) {
    if (now.size() < ending.size() + 2) continue;
    const std::size_t from = now.size() - ending.size();
    bool same = true;
    for (std::size_t k = 0; k < ending.size() && same; ++k)
      same = FoldCase(now[from + k]) == ending[k] && word[from + k] == now[from + k];
    if (same) return true;
  }
  return false;
}

// The word at `at` starts a line or a sentence, after any opening quotes or dash.
bool StartsSentence(std::u32string_view text, std::size_t at) {
  static constexpr std::u32string_view kBefore = U" \t\"'„“«–—-", kEnds = U"\n.!?…";
  while (at > 0 && kBefore.find(text[at - 1]) != kBefore.npos) --at;
  return at == 0 || kEnds.find(text[at - 1]) != kEnds.npos;
}

NamesAlone ChangesNamesAlone(std::u32string_view as_is, std::u32string_view repaired) {
  if (as_is.size() != repaired.size()) return {};  // not letter for letter
  NamesAlone found;
  bool only_sentence_starts = true;
  for (std::size_t i = 0; i < as_is.size();) {
    if (!IsLetter(as_is[i])) {
      if (as_is[i] != repaired[i]) return {};
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < as_is.size() && IsLetter(as_is[end])) ++end;
    const auto word = as_is.substr(i, end - i);
    const auto now = repaired.substr(i, end - i);
    if (word == now) {
      found.beside_marks = found.beside_marks || std::any_of(word.begin(), word.end(), IsLithuanianLetter);
    } else {
      if (!NameShaped(word)) return {};
      const bool label = end < as_is.size() && as_is[end] == U':';
      only_sentence_starts = only_sentence_starts && StartsSentence(as_is, i) && !label;
      ++found.names;
      for (std::size_t k = 0; k < word.size(); ++k) found.letters += word[k] != now[k];
      if (!KeepsLithuanianEnding(word, now)) ++found.foreign_shaped;
      found.foreign_letter_left = found.foreign_letter_left || std::any_of(now.begin(), now.end(), [](char32_t cp) {
                                    return Classify(cp).first == dm::kOtherLatin;
                                  });
    }
    i = end;
  }
  if (found.beside_marks && only_sentence_starts) return {};
  return found;
}

// Undoing damage gives Lithuanian letters back; a repair that turns one into
// a letter of another alphabet ("sutartinė" as "sutartinņ") makes damage.
bool TakesLithuanianLetterAway(std::u32string_view as_is, std::u32string_view repaired) {
  if (as_is.size() != repaired.size()) return false;
  for (std::size_t i = 0; i < as_is.size(); ++i) {
    if (as_is[i] != repaired[i] && IsLithuanianLetter(as_is[i]) && Classify(repaired[i]).first == dm::kOtherLatin)
      return true;
  }
  return false;
}

struct Candidate {
  RepairChain chain;
  std::u32string text;
  double score = 0;
};

// The lines of `start` that hold bytes beyond ASCII, up to the sample's size;
// empty when the start is not UTF-8 (a character cut at its very end aside).
std::string Sample(std::span<const std::uint8_t> start) {
  std::string_view all(reinterpret_cast<const char*>(start.data()), start.size());
  std::string sample;
  for (std::size_t at = 0; at < all.size() && sample.size() < kSampleBytes;) {
    std::size_t end = all.find('\n', at);
    const bool last = end == std::string_view::npos;
    end = last ? all.size() : end + 1;
    std::string_view line = all.substr(at, end - at);
    at = end;
    if (std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      continue;
    std::size_t bad = 0;
    if (!ValidUtf8(line, &bad)) {
      // A character cut by the end of what was given is no fault.
      if (!(last && line.size() - bad < 4)) return {};
      line = line.substr(0, bad);
    }
    sample += line;
  }
  return sample;
}

}  // namespace

std::span<const std::string_view> RepairReadings() { return kReadings; }
std::span<const std::string_view> RepairOriginals() { return kOriginals; }

std::string DescribeRepair(const RepairChain& chain) {
  std::string s(chain.original);
  for (const auto r : chain.wrong_readings) s += (s.size() > chain.original.size() ? ", read as " : " read as ") + std::string(r) + ", saved as UTF-8";
  return s;
}

namespace {
using TrigramTable = std::array<float, dm::kSymbols * dm::kSymbols * dm::kSymbols>;
// ln P(c | a, b) against the background, for every a, b, c: as Lithuanian
// with its marks reads, and as text typed without them, where a bare letter
// stands for itself and for its marked letters ("a" for "ą") and no marked
// letter is written.
struct Trigrams {
  TrigramTable marked, unmarked;
  Trigrams() {
    static constexpr std::uint8_t kBare[9] = {1, 3, 5, 5, 9, 19, 21, 21, 26};  // ą č ę ė į š ų ū ž: a c e e i s u u z
    constexpr double kNever = -20;
    for (int a = 0; a < dm::kSymbols; ++a) {
      for (int b = 0; b < dm::kSymbols; ++b) {
        std::array<double, dm::kSymbols> p{};
        const double* row = dm::TrigramTable() + static_cast<std::size_t>(a * dm::kSymbols + b) * dm::kSymbols;
        std::copy(row, row + dm::kSymbols, p.begin());
        std::array<double, dm::kSymbols> bare = p;
        for (int m = 0; m < 9; ++m) {
          double& to = bare[kBare[m]];
          to = std::log(std::exp(to) + std::exp(p[static_cast<std::size_t>(kFirstLithuanian + m)]));
        }
        for (int m = 0; m < 9; ++m) bare[static_cast<std::size_t>(kFirstLithuanian + m)] = kNever;
        for (int c = 0; c < dm::kSymbols; ++c) {
          const auto at = static_cast<std::size_t>((a * dm::kSymbols + b) * dm::kSymbols + c);
          const double background = dm::kBackgroundLogProb[c];
          marked[at] = static_cast<float>(p[static_cast<std::size_t>(c)] - background);
          unmarked[at] = static_cast<float>(bare[static_cast<std::size_t>(c)] - background);
        }
      }
    }
  }
};
const Trigrams& TheTrigrams() {
  static const auto t = std::make_unique<Trigrams>();
  return *t;
}

// Each character by the two before it; a letter's case by the character
// before it. A word written wholly in another script (Russian, Greek) is
// foreign text, not damage: it counts for nothing either way. Damage mixes
// the scripts inside a word ("Treиiadienб").
double Score(std::u32string_view text, const TrigramTable& trigrams) {
  double score = 0, word = 0;
  bool foreign_word = true;
  int uppers = 0, lowers = 0;
  bool odd_case = false;
  std::uint8_t prev2 = dm::kSpace, prev = dm::kSpace, prev_case = dm::kNoCase;
  for (const char32_t cp : text) {
    const auto [sym, cas] = Classify(cp);
    const bool letter = sym != dm::kSpace && sym <= dm::kNonLatin;
    double here = trigrams[(static_cast<std::size_t>(prev2) * dm::kSymbols + prev) * dm::kSymbols + sym];
    if (cp >= 0x80 && cp < 0xA0) here -= kC1Control;
    if (cas != dm::kNoCase) here += dm::kCaseLogProb[prev_case][cas] - dm::kBackgroundCaseLogProb[cas];
    if (letter) {
      word += here;
      foreign_word = foreign_word && sym == dm::kNonLatin;
      if (cas == dm::kUpper) {
        odd_case = odd_case || lowers > 0;
        ++uppers;
      } else if (cas == dm::kLower) {
        odd_case = odd_case || uppers > 1;
        ++lowers;
      }
    } else {
      if (odd_case) word -= kOddCase;
      if (!foreign_word) score += word;
      word = 0;
      foreign_word = true;
      uppers = lowers = 0;
      odd_case = false;
      score += here;
    }
    prev2 = prev;
    prev = sym;
    prev_case = cas;
  }
  if (odd_case) word -= kOddCase;
  if (!foreign_word) score += word;
  return score;
}

// The text as it stands: Lithuanian with its marks, or typed without them
// (where a foreign name's letters are then the only ones beyond ASCII).
double AsItStandsScore(std::u32string_view text) {
  const double a = LithuanianScore(text);
  const double b = Score(text, TheTrigrams().unmarked) + kUnmarkedText;
  return std::max(a, b) + std::log1p(std::exp(-std::abs(a - b)));
}

}  // namespace

double LithuanianScore(std::u32string_view text) {
  return Score(text, TheTrigrams().marked);
}

RepairFinding FindRepair(std::span<const std::uint8_t> start) {
  RepairFinding finding;
  const std::string sample = Sample(start);
  if (sample.empty()) return finding;
  std::u32string as_is;
  std::size_t bad = 0;
  if (!ReadOriginal(sample, "UTF-8", &as_is, &bad)) return finding;
  const double as_is_score = AsItStandsScore(as_is);

  std::optional<Candidate> best;
  std::optional<Candidate>* tier = nullptr;
  auto consider = [&](const std::string& bytes, std::vector<std::string_view> readings) {
    for (const auto original : kOriginals) {
      if (original == readings.front()) continue;  // read right: no accident
      Candidate c;
      if (!ReadOriginal(bytes, original, &c.text, &bad) || c.text == as_is) continue;
      c.score = LithuanianScore(c.text);
      if (!*tier || c.score > (*tier)->score + kPrefer) {
        c.chain = {original, readings};
        *tier = std::move(c);
      }
    }
  };
  // One wrong reading, then two: the simpler explanation wins unless the
  // other is far better.
  std::optional<Candidate> best_twice;
  tier = &best;
  std::vector<std::string> once(kReadings.size());
  std::vector<bool> undone(kReadings.size());
  for (std::size_t r = 0; r < kReadings.size(); ++r) {
    undone[r] = UnreadUtf8(sample, Page(kReadings[r], true), &once[r], &bad);
    if (undone[r]) consider(once[r], {kReadings[r]});
  }
  std::string twice;
  tier = &best_twice;
  for (std::size_t last = 0; last < kReadings.size(); ++last) {
    if (!undone[last] || !ValidUtf8(once[last], &bad) || once[last] == sample) continue;
    for (std::size_t first = 0; first < kReadings.size(); ++first) {
      if (UnreadUtf8(once[last], Page(kReadings[first], true), &twice, &bad))
        consider(twice, {kReadings[first], kReadings[last]});
    }
  }
  if (best_twice && (!best || best_twice->score >= best->score + kMargin)) best = std::move(best_twice);
  if (!best) return finding;
  const bool dos_mix_up = best->chain.original.substr(0, 2) == "CP" && best->chain.wrong_readings.size() == 1 &&
                          best->chain.wrong_readings.front().substr(0, 2) == "CP";
  const NamesAlone names = ChangesNamesAlone(as_is, best->text);
  if (names.foreign_letter_left || TakesLithuanianLetterAway(as_is, best->text)) return finding;
  // Each name could be foreign as it stands: what the repair changes in it must gain more.
  const double margin = kMargin + kNameLetter * names.letters + kForeignShapedName * names.foreign_shaped +
                        (names.names > 0 && names.beside_marks ? kNamesBesideMarks : 0) +
                        (dos_mix_up ? kDosMixUpCost : 0);
  const double gain = best->score - as_is_score;
  if (gain < margin) return finding;
  if (best->chain.original != "UTF-8" && best->score < kLithuanianEnough) return finding;
  finding.found = true;
  finding.chain = best->chain;
  finding.confidence = 1.0 - 0.5 * std::exp(-(gain - margin) / 8.0);
  finding.gain = gain;
  return finding;
}

bool UndoRepair(const RepairChain& chain, std::span<const std::uint8_t> bytes, std::string* utf8, std::string* reason) {
  std::string current(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string previous;
  std::size_t bad = 0;
  auto fail = [&](const std::string& what) {
    *reason = what + " at byte " + std::to_string(bad);
    return false;
  };
  // The last wrong reading is undone first.
  for (auto it = chain.wrong_readings.rbegin(); it != chain.wrong_readings.rend(); ++it) {
    if (!UnreadUtf8(current, Page(*it, true), &previous, &bad))
      return fail("not a text that " + std::string(*it) + " can have made");
    current.swap(previous);
    if (std::next(it) != chain.wrong_readings.rend() && !ValidUtf8(current, &bad))
      return fail("the step before it is not UTF-8");
  }
  utf8->clear();
  if (chain.original == "UTF-8") {
    if (!ValidUtf8(current, &bad)) return fail("the original is not UTF-8");
    *utf8 = std::move(current);
    return true;
  }
  const CodePage& page = Page(chain.original, false);
  utf8->reserve(current.size() + current.size() / 4);
  for (std::size_t i = 0; i < current.size(); ++i) {
    const char32_t cp = page.decode[static_cast<std::uint8_t>(current[i])];
    if (cp == kUndefinedChar) {
      bad = i;
      return fail("a byte that " + std::string(chain.original) + " leaves undefined");
    }
    PutUtf8(cp, utf8);
  }
  return true;
}

}  // namespace vesmira
