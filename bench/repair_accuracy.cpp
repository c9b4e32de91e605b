// How well the repair search undoes accidents made by glibc's iconv from
// sentences the detector's model was never tuned on (data/detect/score.txt):
// the share of sentences restored for each one-step and two-step accident,
// false repairs on the clean sentences, and the time to repair a MiB.
//
//   build/linux/bin/repair_accuracy data/detect/score.txt [two-step sentences per accident, default 20]
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/repair.h"
#include "conversion/transcode.h"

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

bool Restored(const std::string& sentence, const std::string& damaged) {
  const auto f = FindRepair(Bytes(damaged));
  std::string repaired, reason;
  return f.found && UndoRepair(f.chain, Bytes(damaged), &repaired, &reason) && repaired == sentence;
}

struct Tally {
  int accidents = 0, perfect = 0;
  long sentences = 0, restored = 0;
};

void Run(const std::vector<std::string>& sentences, const RepairChain& chain, std::size_t limit, Tally& t) {
  long made = 0, good = 0;
  for (std::size_t i = 0; i < sentences.size() && i < limit; ++i) {
    const auto damaged = Accident(sentences[i], chain);
    if (!damaged || *damaged == sentences[i]) continue;
    ++made;
    good += Restored(sentences[i], *damaged);
  }
  if (made == 0) return;  // iconv cannot make this accident
  ++t.accidents;
  t.perfect += good == made;
  t.sentences += made;
  t.restored += good;
  if (good != made) std::printf("  %s: %ld of %ld\n", DescribeRepair(chain).c_str(), good, made);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SENTENCES [TWO-STEP-SENTENCES]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> sentences;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) sentences.push_back(line + "\n");
  const std::size_t two_step_limit = argc > 2 ? std::stoul(argv[2]) : 20;

  long false_repairs = 0;
  for (const auto& s : sentences) false_repairs += FindRepair(Bytes(s)).found;
  std::printf("clean sentences: %zu, false repairs: %ld\n", sentences.size(), false_repairs);

  Tally one, two;
  std::printf("one step, failures:\n");
  for (const auto original : vesmira::RepairOriginals())
    for (const auto r : vesmira::RepairReadings())
      if (r != original) Run(sentences, {original, {r}}, sentences.size(), one);
  std::printf("two steps (%zu sentences each), failures:\n", two_step_limit);
  for (const auto original : vesmira::RepairOriginals())
    for (const auto r1 : vesmira::RepairReadings())
      for (const auto r2 : vesmira::RepairReadings())
        if (r1 != original) Run(sentences, {original, {r1, r2}}, two_step_limit, two);
  std::printf("one step: %d accidents, all sentences restored in %d; %ld of %ld sentences (%.2f %%)\n", one.accidents,
              one.perfect, one.restored, one.sentences, 100.0 * one.restored / one.sentences);
  std::printf("two steps: %d accidents, all sentences restored in %d; %ld of %ld sentences (%.2f %%)\n", two.accidents,
              two.perfect, two.restored, two.sentences, 100.0 * two.restored / two.sentences);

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
