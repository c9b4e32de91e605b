#pragma once
// The detector's model of Lithuanian text, measured by scripts/gen_detect_model.py.
#include <cstddef>
#include <cstdint>

namespace vesmira::detect_model {

// 0 space, 1..26 a-z, 27..35 the nine Lithuanian letters (case folded), then classes.
inline constexpr int kSymbols = 50;
enum Symbol : std::uint8_t {
  kSpace = 0,
  kOtherLatin = 36,
  kNonLatin,
  kDigit,
  kPunct,
  kTypographic,
  kSign,
  kBox,
  kControl,
  kUndefined,
  kAsciiSign,
  kQuoteOpen,
  kQuoteClose,
  kAsciiQuote,
  kGuillemet,
};
enum Case : std::uint8_t { kNoCase, kLower, kUpper };

struct CharClass {
  char32_t code_point;
  std::uint8_t symbol;
  std::uint8_t letter_case;
};
// Every character of the 8-bit charsets and ASCII, sorted by code point.
extern const CharClass kCharClasses[];
extern const std::size_t kCharClassCount;
// The class of `cp` in kCharClasses, or null when the table has none.
const CharClass* FindCharClass(char32_t cp);

// ln P(next symbol | previous symbol).
extern const float kPairLogProb[kSymbols][kSymbols];
// ln P(case of a letter | case of the character before it); column 0 unused.
extern const float kCaseLogProb[3][3];
// ln P(c | a, b) over symbols, key (a * kSymbols + b) * kSymbols + c, sorted;
// only the trigrams measured often enough.
struct Trigram {
  std::uint32_t key;
  float log_prob;
};
extern const Trigram kTrigrams[];
// Symbols whose chance after a pair is measured; for the others the pair model says.
extern const bool kTrigramMeasured[kSymbols];
extern const std::size_t kTrigramCount;
// For each context a * kSymbols + b measured, sorted: ln of the weight the pair
// model gets for a c whose trigram is not in kTrigrams.
extern const Trigram kTrigramContexts[];
extern const std::size_t kTrigramContextCount;
// ln P(c | a, b): the trigram where it was measured, else the pair by the
// context's weight.
double TrigramLogProb(std::uint8_t a, std::uint8_t b, std::uint8_t c);
// The same for every a, b, c at (a * kSymbols + b) * kSymbols + c, made on
// first use: short inputs come by the thousand in a folder.
const double* TrigramTable();
// ln P(symbol) in text of any language: what "not Lithuanian" is measured against.
extern const float kBackgroundLogProb[kSymbols];
// ln P(case of a letter) there, whatever came before; column 0 unused.
extern const float kBackgroundCaseLogProb[3];

}  // namespace vesmira::detect_model
