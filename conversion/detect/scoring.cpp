// The detector's answer from what the pass counted: the 8-bit readings scored
// with the model of Lithuanian, UTF-8 and UTF-16 by their form.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "conversion/detect/detect_counts.h"
#include "conversion/detect/detector.h"
#include "conversion/detect/detector_model.h"

namespace vesmira {

namespace dm = detect_model;

const detect_model::CharClass* detect_model::FindCharClass(char32_t cp) {
  const CharClass* end = kCharClasses + kCharClassCount;
  const CharClass* it =
      std::lower_bound(kCharClasses, end, cp, [](const CharClass& cc, char32_t v) { return cc.code_point < v; });
  return it != end && it->code_point == cp ? it : nullptr;
}

double detect_model::TrigramLogProb(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const auto key = [](const dm::Trigram& t, std::uint32_t v) { return t.key < v; };
  const std::uint32_t context = std::uint32_t{a} * dm::kSymbols + b;
  const std::uint32_t k = context * dm::kSymbols + c;
  // Where the pair model sets the chance rather than measures it, it stands alone.
  if (!dm::kTrigramMeasured[c]) return dm::kPairLogProb[b][c];
  const dm::Trigram* end = dm::kTrigrams + dm::kTrigramCount;
  const dm::Trigram* it = std::lower_bound(dm::kTrigrams, end, k, key);
  if (it != end && it->key == k) return it->log_prob;
  const dm::Trigram* cend = dm::kTrigramContexts + dm::kTrigramContextCount;
  const dm::Trigram* ct = std::lower_bound(dm::kTrigramContexts, cend, context, key);
  const double backoff = ct != cend && ct->key == context ? ct->log_prob : 0.0;
  return backoff + dm::kPairLogProb[b][c];
}

const double* detect_model::TrigramTable() {
  // Both sorted lists are walked once, in key order.
  static const std::unique_ptr<double[]> table = [] {
    constexpr std::uint32_t kS = dm::kSymbols;
    auto t = std::make_unique<double[]>(std::size_t{kS} * kS * kS);
    std::size_t ti = 0, ci = 0;
    for (std::uint32_t context = 0; context < kS * kS; ++context) {
      while (ci < dm::kTrigramContextCount && dm::kTrigramContexts[ci].key < context) ++ci;
      const bool measured = ci < dm::kTrigramContextCount && dm::kTrigramContexts[ci].key == context;
      const double backoff = measured ? dm::kTrigramContexts[ci].log_prob : 0.0;
      const std::uint32_t b = context % kS;
      for (std::uint32_t c = 0; c < kS; ++c) {
        const std::uint32_t k = context * kS + c;
        while (ti < dm::kTrigramCount && dm::kTrigrams[ti].key < k) ++ti;
        double v;
        if (!dm::kTrigramMeasured[c])
          v = dm::kPairLogProb[b][c];
        else if (ti < dm::kTrigramCount && dm::kTrigrams[ti].key == k)
          v = dm::kTrigrams[ti].log_prob;
        else
          v = backoff + dm::kPairLogProb[b][c];
        t[k] = v;
      }
    }
    return t;
  }();
  return table.get();
}

std::string_view CharsetFamily(Charset c) {
  switch (c) {
    case Charset::kCp772:
    case Charset::kCp774:
    case Charset::kCp775:
      return "CP772/CP774/CP775";
    case Charset::kCp771:
    case Charset::kCp773:
      return "CP771/CP773";
    case Charset::kWindows1257:
    case Charset::kIso8859_13:
      return "WINDOWS-1257/ISO-8859-13";
    default:
      return {};
  }
}

namespace {

// The 8-bit candidates, the most common first: where two read a file alike,
// the earlier one is named.
constexpr std::array<Charset, 10> kCandidates = {
    Charset::kWindows1257, Charset::kCp775,  Charset::kIso8859_13, Charset::kIso8859_4,
    Charset::kCp771,       Charset::kCp770,  Charset::kCp772,      Charset::kCp774,
    Charset::kCp773,       Charset::kIso8859_10};
// ln of how much more often we meet each, so that weak evidence leans to the common ones.
constexpr std::array<double, 10> kPrior = {0.0, -0.2, -0.5, -0.7, -0.5, -0.5, -0.7, -0.7, -0.7, -1.0};
constexpr std::size_t kN = kCandidates.size();

// Symbol and case of every byte in each candidate.
struct ByteClasses {
  std::array<std::array<std::uint8_t, 256>, kN> symbol{}, letter_case{};
  std::array<std::array<bool, 256>, kN> upright{};  // │ ║: a table's column rule
  ByteClasses() {
    for (std::size_t c = 0; c < kN; ++c) {
      const auto& dec = DecodeTable(kCandidates[c]);
      for (int b = 0; b < 256; ++b) {
        const char32_t cp = dec[static_cast<std::size_t>(b)];
        const auto [sym, cas] = Classify(cp);
        symbol[c][static_cast<std::size_t>(b)] = sym;
        letter_case[c][static_cast<std::size_t>(b)] = cas;
        upright[c][static_cast<std::size_t>(b)] = cp == U'\u2502' || cp == U'\u2551';
      }
    }
  }
  static std::pair<std::uint8_t, std::uint8_t> Classify(char32_t cp) {
    if (cp == kUndefinedChar) return {dm::kUndefined, dm::kNoCase};
    if (const dm::CharClass* cc = dm::FindCharClass(cp)) return {cc->symbol, cc->letter_case};
    if (cp >= 0x80 && cp < 0xA0) return {dm::kControl, dm::kNoCase};
    if (cp >= 0x2500 && cp < 0x25A0) return {dm::kBox, dm::kNoCase};
    return {dm::kSign, dm::kNoCase};
  }
};

const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

struct Scores {
  std::array<double, kN> loglik{};  // ln likelihood of the pairs that hold a high byte
  std::array<double, kN> other{};   // the same under text of no particular language
  std::uint64_t terms = 0;
};

// Candidates that read every byte present alike form one reading, named by
// its first candidate; only that one is scored, the others take its sums.
using Readings = std::array<std::size_t, kN>;
Readings ReadingsOf(const DetectCounts& c) {
  Readings reading{};
  for (std::size_t k = 0; k < kN; ++k) {
    reading[k] = k;
    for (std::size_t j = 0; j < k; ++j) {
      bool same = true;
      const auto& a = DecodeTable(kCandidates[k]);
      const auto& b = DecodeTable(kCandidates[j]);
      for (std::size_t x = 0; x < 128 && same; ++x)
        same = c.high[x] == 0 || a[0x80 + x] == b[0x80 + x];
      if (same) {
        reading[k] = reading[j];
        break;
      }
    }
  }
  return reading;
}

void ShareSums(const Readings& reading, Scores* s) {
  for (std::size_t k = 0; k < kN; ++k) {
    s->loglik[k] = s->loglik[reading[k]];
    s->other[k] = s->other[reading[k]];
  }
}

Scores ScorePairs(const DetectCounts& c, const Readings& reading) {
  const ByteClasses& cl = Classes();
  Scores s;
  for (std::size_t t = 0; t < c.touched_count; ++t) {
    const std::uint16_t i = c.touched[t];
    const std::uint64_t n = c.pairs[i];
    const std::size_t a = i >> 8, b = i & 0xFF;
    s.terms += n;
    for (std::size_t k = 0; k < kN; ++k) {
      if (reading[k] != k) continue;
      const std::uint8_t sa = cl.symbol[k][a], sb = cl.symbol[k][b];
      double w = dm::kBackgroundLogProb[sb];
      // A table's frame says nothing of its language: a rule of one piece
      // (────), a column rule beside a space, a piece that starts a line.
      // Another script read as frame pieces changes piece at every letter.
      const bool frame = sb == dm::kBox && (a == b || (sa == dm::kSpace && cl.upright[k][b]));
      double v = frame ? w : dm::kPairLogProb[sa][sb];
      if (cl.letter_case[k][b] != dm::kNoCase) {
        v += dm::kCaseLogProb[cl.letter_case[k][a]][cl.letter_case[k][b]];
        w += dm::kBackgroundCaseLogProb[cl.letter_case[k][b]];
      }
      s.loglik[k] += static_cast<double>(n) * v;
      s.other[k] += static_cast<double>(n) * w;
    }
  }
  ShareSums(reading, &s);
  return s;
}


// The same sums for a short input from its bytes: each character whose
// trigram holds a high byte, by the two before it.
Scores ScoreTrigrams(const std::uint8_t* p, std::size_t n, const Readings& reading) {
  const ByteClasses& cl = Classes();
  const double* trigram = dm::TrigramTable();
  Scores s;
  for (std::size_t k = 0; k < kN; ++k) {
    if (reading[k] != k) continue;
    // Before the text: a line start, as in the pass. After it nothing is
    // scored: a text cut short ends inside a word more often than not.
    std::uint8_t sym2 = dm::kSpace, sym1 = dm::kSpace, case1 = dm::kNoCase;
    bool high2 = false, high1 = false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t byte = p[i];
      const bool high = byte >= 0x80;
      const std::uint8_t sym = cl.symbol[k][byte], cas = cl.letter_case[k][byte];
      if (high || high1 || high2) {
        double v = trigram[(std::size_t{sym2} * dm::kSymbols + sym1) * dm::kSymbols + sym];
        double w = dm::kBackgroundLogProb[sym];
        if (cas != dm::kNoCase) {
          v += dm::kCaseLogProb[case1][cas];
          w += dm::kBackgroundCaseLogProb[cas];
        }
        s.loglik[k] += v;
        s.other[k] += w;
        if (k == 0) ++s.terms;
      }
      sym2 = sym1;
      sym1 = sym;
      case1 = cas;
      high2 = high1;
      high1 = high;
    }
  }
  ShareSums(reading, &s);
  return s;
}

// How much the evidence (ln of the likelihood ratio, Lithuanian against
// anything) says this reading is Lithuanian text.
double Plausibility(double ratio) {
  constexpr double kRatioAtHalf = 0.0, kSteep = 0.7;
  return Sigmoid(kSteep * (ratio - kRatioAtHalf));
}

// The margin when every candidate reads the bytes alike.
constexpr double kNoRival = 50.0;
// ln of how much likelier the answer's reading must be than all the others
// together for a confidence of one half (chosen on held-out tuning text: see
// kDetectThreshold).
constexpr double kMarginAtHalf = 1.0;
// Asked in full of an input with this many high bytes or fewer, and less in
// proportion of one with more.
constexpr double kFewHighBytes = 4.0;

void RankEightBit(const DetectCounts& c, Detection* d) {
  // Pairs say how Lithuanian a reading is; on a short input, trigrams rank the
  // readings, where one letter more or less of context tells "Šia" from "žia".
  const Readings reading = ReadingsOf(c);
  const Scores pairs = ScorePairs(c, reading);
  const Scores s = c.total <= DetectCounts::kShort ? ScoreTrigrams(c.start, c.total, reading) : pairs;
  auto evidence = [&](std::size_t k) { return pairs.loglik[k] - pairs.other[k]; };
  // Posterior over the readings. Pairs overlap and are not independent, so the
  // evidence is tempered.
  constexpr double kTemper = 0.5;
  double top = -1e300;
  for (std::size_t k = 0; k < kN; ++k)
    if (reading[k] == k) top = std::max(top, kTemper * s.loglik[k] + kPrior[k]);
  double sum = 0;
  std::array<double, kN> weight{};
  for (std::size_t k = 0; k < kN; ++k) {
    if (reading[k] != k) continue;
    weight[k] = std::exp(kTemper * s.loglik[k] + kPrior[k] - top);
    sum += weight[k];
  }
  std::array<double, kN> score{};
  for (std::size_t k = 0; k < kN; ++k)
    score[k] = weight[reading[k]] / sum * Plausibility(evidence(reading[k]));
  std::array<std::size_t, kN> order{};
  for (std::size_t k = 0; k < kN; ++k) order[k] = k;
  // Best first; among equal scores the likelier reading, then the commoner charset.
  auto key = [&](std::size_t k) { return kTemper * s.loglik[k] + kPrior[k]; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (score[a] != score[b]) return score[a] > score[b];
    if (reading[a] == reading[b]) return a < b;
    return key(reading[a]) > key(reading[b]);
  });
  for (std::size_t k : order) d->ranked.push_back({kCandidates[k], score[k]});
  const std::size_t best = order[0];
  d->charset = kCandidates[best];
  d->family = CharsetFamily(d->charset);
  d->kind = Detection::Kind::kCharset;
  d->evidence = evidence(best);
  const std::size_t rb = reading[best];
  const double others = sum - weight[rb];
  d->margin = others > 0 ? kTemper * s.loglik[rb] + kPrior[rb] - top - std::log(others) : kNoRival;
  // The ranked scores say which reading leads; the confidence asks the lead to
  // be clear. On a line with one or two Lithuanian letters the readings often
  // differ in that letter alone, and the model can barely tell them apart: a
  // small margin then means a coin toss, not an answer. With more letters the
  // margin speaks for itself, and less is asked of it.
  std::uint64_t highs = 0;
  for (auto h : c.high) highs += h;
  const double asked =
      kMarginAtHalf * std::min(1.0, kFewHighBytes / static_cast<double>(std::max<std::uint64_t>(highs, 1)));
  d->confidence = Sigmoid(d->margin - asked) * Plausibility(d->evidence);
  if (Plausibility(d->evidence) < 0.5) {
    d->kind = Detection::Kind::kUnknown;
    d->reason = "no reading looks like Lithuanian text";
  }
}

// UTF-16 told by its NULs: text in Latin letters has a NUL in every unit of
// U+0000..U+00FF, on the same side, in a quarter of its units at least. An 8-bit text holds no NUL, and binary
// data holds them on both sides, or next to controls. The start, kept
// whole, must read as text in that order. Sure only up to a point: the mark
// is what makes it certain.
bool Utf16ByNuls(const DetectCounts& c, Detection* d) {
  if (c.nuls == 0 || c.total % 2 != 0) return false;
  const bool big = c.nuls_even > c.nuls_odd;
  const std::uint64_t nuls = big ? c.nuls_even : c.nuls_odd;
  const std::uint64_t stray = big ? c.nuls_odd : c.nuls_even;
  const std::uint64_t bad = big ? c.bad_be : c.bad_le;
  const std::uint64_t units = c.total / 2;
  // Mostly Latin text; a few units of U+xx00 (a low surrogate among them) put
  // NULs on the other side.
  if (nuls < 2 || nuls * 4 < units || stray * 8 > nuls || bad * 32 > nuls) return false;
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(c.total, DetectCounts::kShort)) & ~std::size_t{1};
  for (std::size_t i = 0; i < kept; i += 2) {
    const unsigned u = big ? c.start[i] << 8 | c.start[i + 1] : c.start[i] | c.start[i + 1] << 8;
    const bool text = u >= 0x20 ? u < 0xFFFE : (u >= 0x09 && u <= 0x0D) || u == 0x1A;
    if (!text) return false;
    if (u >= 0xD800 && u < 0xE000) {
      const unsigned v = i + 3 < kept ? (big ? c.start[i + 2] << 8 | c.start[i + 3] : c.start[i + 2] | c.start[i + 3] << 8)
                                      : 0xDC00;  // cut by the end of what is kept
      if (u >= 0xDC00 || v < 0xDC00 || v >= 0xE000) return false;
      i += 2;
    }
  }
  d->kind = Detection::Kind::kCharset;
  d->charset = big ? Charset::kUtf16Be : Charset::kUtf16Le;
  d->confidence = 0.95 * (1 - std::pow(0.5, static_cast<double>(nuls) / 2));
  d->ranked.push_back({d->charset, d->confidence});
  return true;
}

}  // namespace

bool DetectionAgrees(const Detection& d, Charset from) {
  if (d.kind != Detection::Kind::kCharset || d.charset == from) return true;
  if (!CharsetFamily(from).empty() && CharsetFamily(from) == CharsetFamily(d.charset)) return true;
  // iconv's UTF-16 reads the order from the mark, and big-endian without one.
  return from == Charset::kUtf16 && (d.charset == Charset::kUtf16Be || (d.charset == Charset::kUtf16Le && d.byte_order_mark));
}

Detection Detector::Finish() {
  if (!counts_) counts_ = std::make_unique<DetectCounts>();
  DetectCounts& c = *counts_;
  if (c.last_waits) c.Pair(c.last, '\n');
  if (c.need > 0) {
    if (c.last_high + 1 == c.total) {
      // Cut in the middle of a character: the rest of the file still counts.
      c.need = 0;
    } else {
      ++c.utf8_invalid;
    }
  }

  Detection d;
  std::uint64_t high = 0;
  for (auto h : c.high) high += h;
  const bool bom = c.head_len >= 3 && c.head[0] == 0xEF && c.head[1] == 0xBB && c.head[2] == 0xBF;
  const std::uint64_t multibyte = c.utf8_valid - (bom && c.utf8_valid > 0 ? 1 : 0);

  if (c.total == 0) {
    d.kind = Detection::Kind::kEmpty;
    d.reason = "empty";
  } else if (c.head_len >= 2 && ((c.head[0] == 0xFF && c.head[1] == 0xFE) ||
                                 (c.head[0] == 0xFE && c.head[1] == 0xFF))) {
    d.kind = Detection::Kind::kCharset;
    d.charset = c.head[0] == 0xFE ? Charset::kUtf16Be : Charset::kUtf16Le;
    d.byte_order_mark = true;
    d.confidence = 1;
    d.ranked.push_back({d.charset, 1});
  } else if (Utf16ByNuls(c, &d)) {
  } else if (c.nuls > 0) {
    d.reason = "binary data";
  } else if (c.controls > 2 + c.total / 64) {
    d.reason = "binary data";
  } else if (high == 0) {
    d.kind = Detection::Kind::kAscii;
    d.charset = Charset::kAscii;
    d.confidence = 1;
    d.ranked.push_back({Charset::kAscii, 1});
  } else if ((bom || multibyte > 0) && !c.utf8_ruled_out && c.utf8_invalid * 8 <= c.utf8_valid) {
    d.kind = Detection::Kind::kCharset;
    d.charset = Charset::kUtf8;
    d.byte_order_mark = bom;
    // An 8-bit text forms a valid sequence now and then; several in a row,
    // and none invalid, hardly ever.
    const double chance = std::pow(0.25, static_cast<double>(multibyte));
    d.confidence = c.utf8_invalid > 0
                       ? static_cast<double>(c.utf8_valid) / static_cast<double>(c.utf8_valid + c.utf8_invalid)
                       : (bom ? 1.0 : 1.0 - chance);
    Detection rest;
    RankEightBit(c, &rest);
    d.ranked.push_back({Charset::kUtf8, d.confidence});
    for (const auto& r : rest.ranked) d.ranked.push_back({r.charset, r.score * (1 - d.confidence)});
  } else {
    RankEightBit(c, &d);
  }
  counts_.reset();  // the next Feed starts afresh
  return d;
}

Detection DetectBuffer(std::span<const std::uint8_t> data) {
  Detector det;
  det.Feed(data.data(), data.size());
  return det.Finish();
}

}  // namespace vesmira
