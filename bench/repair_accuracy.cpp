// How well the repair search undoes accidents made by glibc's iconv from
// sentences the detector's model was never tuned on (data/detect/score.txt):
// the share of sentences restored for each one-step and two-step accident
// (one step in capitals too), false repairs on clean text (the sentences, the
// same in capitals, each word of them alone on a line, foreign names alone
// and beside Lithuanian, with its marks and without, in capitals too), and
// the time to repair a MiB. Tuning is done on data/detect/tune.txt.
//
//   build/linux/bin/repair_accuracy data/detect/score.txt [--two-step N] [--fold R/N] [--names FILE]
//       [--more-names FILE] [--why] [--no-speed]
//
// --two-step N: sentences per two-step accident (default 20); --fold R/N: only
// every N-th line from the R-th (bench/repair_folds.sh); --why prints each
// sentence that did not come back, and what the search took it for; --names
// FILE: foreign names of its own, one a line, in place of the list below;
// --more-names FILE: such names beside the list.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/repair/repair.h"
#include "conversion/transcode/transcode.h"

namespace {

using vesmira::DescribeRepair;
using vesmira::FindRepair;
using vesmira::RepairChain;
using vesmira::UndoRepair;

std::optional<std::string> Iconv(std::string_view from, std::string_view to, const std::string& in) {
  static std::map<std::pair<std::string, std::string>, iconv_t> open;
  auto key = std::make_pair(std::string(from), std::string(to));
  auto it = open.find(key);
  if (it == open.end()) it = open.emplace(key, iconv_open(key.second.c_str(), key.first.c_str())).first;
  iconv_t cd = it->second;
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

std::optional<std::string> Accident(const std::string& sentence, const RepairChain& chain) {
  auto bytes = Iconv("UTF-8", chain.original, sentence);
  for (const auto r : chain.wrong_readings) {
    if (!bytes) return std::nullopt;
    bytes = Iconv(r, "UTF-8", *bytes);
  }
  return bytes;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

double Score(const std::string& utf8) {
  const auto wide = Iconv("UTF-8", "UTF-32LE", utf8);
  if (!wide) return 0;
  return vesmira::LithuanianScore({reinterpret_cast<const char32_t*>(wide->data()), wide->size() / 4});
}

bool g_why = false;

enum class Outcome { kRestored, kMissed, kMistaken };

Outcome Repair(const std::string& sentence, const std::string& damaged, const RepairChain& chain) {
  const auto f = FindRepair(Bytes(damaged));
  std::string repaired, reason;
  const bool undone = f.found && UndoRepair(f.chain, Bytes(damaged), &repaired, &reason);
  if (undone && repaired == sentence) return Outcome::kRestored;
  if (g_why) {
    char scores[80];
    std::snprintf(scores, sizeof scores, " (as it stands %.1f, the original %.1f)\n", Score(damaged), Score(sentence));
    std::printf("    %s: %s    %s", DescribeRepair(chain).c_str(), sentence.c_str(),
                f.found ? ("taken for " + DescribeRepair(f.chain) + ", gain " + std::to_string(f.gain) + ": " + repaired).c_str()
                        : ("nothing found" + std::string(scores)).c_str());
  }
  return f.found ? Outcome::kMistaken : Outcome::kMissed;
}

struct Tally {
  int accidents = 0, perfect = 0;
  long sentences = 0, restored = 0, missed = 0, mistaken = 0;
};

// One accident over the first `limit` sentences; false when iconv cannot make it.
bool Run(const std::vector<std::string>& sentences, const RepairChain& chain, std::size_t limit, Tally& t,
         Tally* alone = nullptr) {
  Tally here;
  for (std::size_t i = 0; i < sentences.size() && i < limit; ++i) {
    const auto damaged = Accident(sentences[i], chain);
    if (!damaged || *damaged == sentences[i]) continue;
    ++here.sentences;
    switch (Repair(sentences[i], *damaged, chain)) {
      case Outcome::kRestored: ++here.restored; break;
      case Outcome::kMissed: ++here.missed; break;
      case Outcome::kMistaken: ++here.mistaken; break;
    }
  }
  if (here.sentences == 0) return false;
  ++t.accidents;
  t.perfect += here.restored == here.sentences;
  t.sentences += here.sentences;
  t.restored += here.restored;
  t.missed += here.missed;
  t.mistaken += here.mistaken;
  if (alone) *alone = here;
  return true;
}

std::string Upper(const std::string& s) {
  auto wide = Iconv("UTF-8", "UTF-32LE", s);
  if (!wide) return s;
  std::u32string u(reinterpret_cast<const char32_t*>(wide->data()), wide->size() / 4);
  for (auto& c : u) c = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
  return Iconv("UTF-32LE", "UTF-8", std::string(reinterpret_cast<const char*>(u.data()), u.size() * 4)).value_or(s);
}

// The Lithuanian letters as their bare Latin ones, the typographic marks as ASCII.
std::string WithoutMarks(const std::string& s) {
  static const std::pair<const char*, const char*> kBare[] = {
      {"ą", "a"}, {"č", "c"}, {"ę", "e"}, {"ė", "e"}, {"į", "i"}, {"š", "s"}, {"ų", "u"}, {"ū", "u"}, {"ž", "z"},
      {"Ą", "A"}, {"Č", "C"}, {"Ę", "E"}, {"Ė", "E"}, {"Į", "I"}, {"Š", "S"}, {"Ų", "U"}, {"Ū", "U"}, {"Ž", "Z"},
      {"„", "\""}, {"“", "\""}, {"–", "-"}, {"—", "-"}, {"…", "..."}, {"°", " laipsniu"}, {"€", "EUR"},
  };
  std::string out = s;
  for (const auto& [from, to] : kBare) {
    for (std::size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, std::string_view(from).size(), to);
  }
  return out;
}

// Foreign names a Lithuanian text quotes as they are written.
const char* const kForeignNames[] = {
    "Müller", "Ångström", "Ærø", "Café", "Cafés", "Zürich", "Łódź", "Gdańsk", "Kraków", "Wrocław", "Björk",
    "Guðmundsdóttir", "Søren", "Kierkegaard", "Crème brûlée", "Noël", "Françoise", "Dvořák", "Janáček",
    "São Paulo", "Göteborg", "Malmö", "Jürgen", "Gödel", "Schrödinger", "Dürer", "Brontë", "Saint-Étienne",
    "Besançon", "Nîmes", "Curaçao", "Reykjavík", "Þingvellir", "Tórshavn", "Kuopio", "Jyväskylä", "Ørsted",
    "Straße", "Weißwurst", "Ibáñez", "Muñoz", "Peña", "Bogotá", "José", "Pérez", "Núñez", "Niña", "Erdoğan",
    "İstanbul", "Şişli", "Ceaușescu", "Brașov", "Đoković", "Čapek", "Škoda", "Žižek", "Łukasz", "Wałęsa",
    "Paweł", "Małgorzata", "Zbigniew Brzeziński", "Tomáš", "Hašek", "Ostrava", "Lövgren", "Åsa", "Übermensch",
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t two_step_limit = 20, fold = 0, folds = 1;
  bool speed = true;
  std::vector<std::string> names(std::begin(kForeignNames), std::end(kForeignNames));
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--two-step" && i + 1 < argc) {
      two_step_limit = std::stoul(argv[++i]);
    } else if (a == "--fold" && i + 1 < argc && std::sscanf(argv[++i], "%zu/%zu", &fold, &folds) == 2 && fold < folds) {
    } else if (a == "--why") {
      g_why = true;
    } else if (a == "--no-speed") {
      speed = false;
    } else if ((a == "--names" || a == "--more-names") && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      if (a == "--names") names.clear();
      const std::size_t before = names.size();
      for (std::string name; std::getline(list, name);)
        if (!name.empty()) names.push_back(name);
      if (names.size() == before) argc = 1;
    } else {
      argc = 1;
    }
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s SENTENCES [--two-step N] [--fold R/N] [--names FILE] [--more-names FILE] [--why] "
                 "[--no-speed]\n",
                 argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> sentences;
  std::ifstream in(argv[1]);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line); ++n)
    if (!line.empty() && n % folds == fold) sentences.push_back(line + "\n");

  // Clean text in several shapes; none of it may be repaired.
  std::vector<std::pair<std::string, std::vector<std::string>>> clean(10);
  clean[0].first = "sentences";
  clean[0].second = sentences;
  clean[1].first = "sentences in capitals";
  clean[2].first = "words alone on a line";
  clean[3].first = "foreign names alone, and in capitals";
  clean[4].first = "foreign names beside Lithuanian";
  clean[5].first = "foreign names beside Lithuanian written without its marks";
  clean[6].first = "the same in capitals";
  clean[7].first = "foreign names after a small word, beside Lithuanian written without its marks";
  clean[8].first = "foreign names beside Lithuanian written with its marks";
  clean[9].first = "foreign names beside Lithuanian written with its marks, in capitals";
  std::set<std::string> words;
  for (const auto& s : sentences) {
    clean[1].second.push_back(Upper(s));
    std::istringstream ws(s);
    for (std::string w; ws >> w;)
      if (std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        words.insert(w + "\n");
  }
  clean[2].second.assign(words.begin(), words.end());
  std::size_t k = 0;
  for (const auto& name : names) {
    clean[3].second.push_back(name + "\n");
    clean[3].second.push_back(Upper(name) + "\n");
    const auto& s = sentences[k++ % sentences.size()];
    clean[4].second.push_back(name + ": " + s);
    clean[4].second.push_back(s.substr(0, s.size() - 1) + " (" + name + ")\n");
    // Text typed without the Lithuanian letters, as on a phone: the name's
    // marks are the only characters beyond ASCII.
    for (int i = 0; i < 8; ++i) {
      const std::string plain = WithoutMarks(sentences[(k * 7 + i) % sentences.size()]);
      clean[5].second.push_back(name + ": " + plain);
      clean[5].second.push_back(plain.substr(0, plain.size() - 1) + ", " + name + "\n");
      clean[6].second.push_back(Upper(clean[5].second[clean[5].second.size() - 2]));
      clean[6].second.push_back(Upper(clean[5].second.back()));
      // After a small word a capital is a name's, or damage's ("ar jis Ôjungtas").
      const auto end = plain.find_last_not_of(".!?\n");
      clean[7].second.push_back(plain.substr(0, end + 1) + " su " + name + ".\n");
    }
    // Where the other words' marks are right, a code page sharing the
    // Lithuanian letters may still read a name as another ("Ēriks" as "Šriks").
    for (int i = 0; i < 4; ++i) {
      const auto& marked = sentences[(k * 5 + i * 3) % sentences.size()];
      clean[8].second.push_back(name + ": " + marked);
      clean[8].second.push_back(marked.substr(0, marked.size() - 1) + ", " + name + "\n");
      clean[9].second.push_back(Upper(name + ": " + marked));
      clean[9].second.push_back(Upper(clean[8].second.back()));
    }
  }
  long false_repairs = 0;
  for (const auto& [what, lines] : clean) {
    long found = 0;
    for (const auto& s : lines) {
      const auto f = FindRepair(Bytes(s));
      if (!f.found) continue;
      ++found;
      if (g_why) {
        std::string repaired, reason;
        UndoRepair(f.chain, Bytes(s), &repaired, &reason);
        std::printf("    false repair: %s    taken for %s, gain %.1f, the repaired text scores %.1f\n", s.c_str(),
                    DescribeRepair(f.chain).c_str(), f.gain, Score(repaired));
      }
    }
    std::printf("clean, %s: %zu, false repairs: %ld\n", what.c_str(), lines.size(), found);
    false_repairs += found;
  }
  std::printf("false repairs in all: %ld\n", false_repairs);

  Tally one, two;
  std::printf("one step: accident, sentences, restored, missed (nothing found), mistaken (another repair)\n");
  for (const auto original : vesmira::RepairOriginals()) {
    for (const auto r : vesmira::RepairReadings()) {
      Tally t;
      if (r != original && Run(sentences, {original, {r}}, sentences.size(), one, &t))
        std::printf("  %-52s %4ld %4ld %3ld %3ld%s\n", DescribeRepair({original, {r}}).c_str(), t.sentences, t.restored,
                    t.missed, t.mistaken, t.restored == t.sentences ? "" : "  *");
    }
  }
  // Headings are written in capitals, where case tells no name from a word.
  Tally capitals;
  std::vector<std::string> upper;
  for (const auto& s : sentences) upper.push_back(Upper(s));
  for (const auto original : vesmira::RepairOriginals()) {
    for (const auto r : vesmira::RepairReadings()) {
      if (r != original) Run(upper, {original, {r}}, upper.size(), capitals);
    }
  }
  std::printf("two steps (%zu sentences each), the accidents that did not restore every sentence:\n", two_step_limit);
  for (const auto original : vesmira::RepairOriginals()) {
    for (const auto r1 : vesmira::RepairReadings()) {
      for (const auto r2 : vesmira::RepairReadings()) {
        Tally t;
        if (r1 != original && Run(sentences, {original, {r1, r2}}, two_step_limit, two, &t) &&
            t.restored != t.sentences)
          std::printf("  %s: %ld of %ld (missed %ld, mistaken %ld)\n", DescribeRepair({original, {r1, r2}}).c_str(),
                      t.restored, t.sentences, t.missed, t.mistaken);
      }
    }
  }
  for (const auto& [name, t] : {std::pair<const char*, const Tally&>{"one step", one},
                                {"one step, sentences in capitals", capitals},
                                {"two steps", two}}) {
    std::printf("%s: %d accidents, all sentences restored in %d; %ld of %ld sentences (%.2f %%); missed %ld, "
                "mistaken %ld\n",
                name, t.accidents, t.perfect, t.restored, t.sentences, 100.0 * t.restored / t.sentences, t.missed,
                t.mistaken);
  }

  if (!speed) return 0;
  // Speed: a 16 MiB file of damaged sentences, found and undone, against
  // converting the same bytes from UTF-8 to Windows-1257.
  std::string big;
  while (big.size() < (16u << 20)) {
    for (const auto& s : sentences) {
      if (const auto damaged = Accident(s, {"UTF-8", {"WINDOWS-1252"}})) big += *damaged;
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const auto f = FindRepair(Bytes(big.substr(0, 1u << 20)));
  std::string repaired, reason;
  const bool ok = f.found && UndoRepair(f.chain, Bytes(big), &repaired, &reason);
  const auto t1 = Clock::now();
  std::string converted;
  vesmira::TranscodeOptions o;
  o.from = vesmira::Charset::kUtf8;
  o.to = vesmira::Charset::kWindows1257;
  o.policy = vesmira::Unmappable::kTranslit;
  vesmira::TranscodeBuffer(Bytes(big), &converted, o);
  const auto t2 = Clock::now();
  const double mib = big.size() / 1048576.0;
  const double repair_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const double convert_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  std::printf("speed: %.1f MiB repaired in %.1f ms (%.2f ms/MiB, %s), converted in %.1f ms (%.2f ms/MiB): "
              "repair takes %.2f times the conversion\n",
              mib, repair_ms, repair_ms / mib, ok ? "ok" : "FAILED", convert_ms, convert_ms / mib, repair_ms / convert_ms);
  return 0;
}
