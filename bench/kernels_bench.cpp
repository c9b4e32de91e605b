// Throughput of every kernel variant this processor runs, on blocks of the
// size the file driver uses. Run: kernels_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/engine.h"
#include "conversion/transcode/transcode.h"
#include "conversion/transcode/transcode_kernels.h"
#include "platform/utf16.h"

namespace {

using namespace vesmira;
using Bytes = std::vector<std::uint8_t>;

// Words of ASCII letters with punctuation and line breaks, where about one
// letter in ten is a Lithuanian letter of `charset`.
Bytes LithuanianText(std::size_t n, int charset, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> word_len(1, 10), letter(0, 25), column(0, kLetterCount - 1), pct(0, 99);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const int len = word_len(rng);
    for (int i = 0; i < len && b.size() < n; ++i) {
      if (pct(rng) < 10) {
        b.push_back(LetterCode(charset, column(rng)));
      } else {
        b.push_back(static_cast<std::uint8_t>((pct(rng) < 5 ? 'A' : 'a') + letter(rng)));
      }
    }
    if (b.size() >= n) break;
    const int p = pct(rng);
    b.push_back(p < 3 ? '\r' : p < 8 ? ',' : p < 11 ? '.' : ' ');
    if (p < 3 && b.size() < n) b.push_back('\n');
  }
  return b;
}

Bytes Uniform(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

enum Data { kText, kUniform, kRepeated, kHighUniform };
const char* DataName(Data d) {
  switch (d) {
    case kText: return "text";
    case kUniform: return "uniform";
    case kRepeated: return "repeated";
    case kHighUniform: return "high_uniform";
  }
  return "";
}

Bytes MakeData(Data d, std::size_t n, int charset) {
  switch (d) {
    case kText: return LithuanianText(n, charset, 1);
    case kUniform: return Uniform(n, 2);
    case kRepeated: return Bytes(n, 0xE0);
    case kHighUniform: {
      Bytes b = Uniform(n, 3);
      for (auto& x : b) x |= 0x80;
      return b;
    }
  }
  return {};
}

// 772/774/775 to Windows-1257 and back, so the buffer is the same every
// other round and every round does the same work.
void BM_Translate(benchmark::State& state, TranslateFn fn, Data d) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Bytes data = MakeData(d, n, 1);
  const ByteMap there = MakeByteMap(1, 4);
  const ByteMap back = MakeByteMap(4, 1);
  std::uint64_t letters = 0;
  bool forth = true;
  for (auto _ : state) {
    letters += fn(forth ? there : back, data.data(), n);
    forth = !forth;
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(letters);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_Utf8(benchmark::State& state, EncodeUtf8Fn fn, Data d) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes data = MakeData(d, n, 1);
  Bytes out(2 * n);
  const Utf8Map map = MakeUtf8Map(1);
  std::uint64_t letters = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(map, data.data(), n, out.data(), &letters));
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(letters);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_Histogram(benchmark::State& state, HistogramFn fn, Data d) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes data = MakeData(d, n, 4);
  std::array<std::uint64_t, 256> hist{};
  for (auto _ : state) {
    fn(data.data(), n, hist);
    benchmark::DoNotOptimize(hist.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

template <typename Fn, typename Bench>
void RegisterAll(const char* op, std::span<const KernelEntry<Fn>> kernels, Bench bench,
                 std::initializer_list<Data> datas) {
  for (const auto& k : kernels) {
    if (!k.supported()) continue;
    for (Data d : datas) {
      const std::string name = std::string(op) + "/" + k.name + "/" + DataName(d);
      benchmark::RegisterBenchmark(name.c_str(), bench, k.fn, d)->Arg(256 << 10)->Arg(1 << 20);
    }
  }
}

// --- Full conversion ---------------------------------------------------------
// Windows-1257 text as above, with now and then „ “ – (one in about 400
// bytes), and the same text in UTF-8.
// „, “ and – once in `every` bytes: 397 as in plain prose, 41 as in a price
// list or dialogue.
Bytes FullText1257(std::size_t n, std::size_t every = 397) {
  Bytes b = LithuanianText(n, kWindows1257, 5);
  const std::uint8_t marks[] = {0x84, 0x93, 0x96};
  for (std::size_t i = 200 % every; i < b.size(); i += every) b[i] = marks[i % 3];
  return b;
}

Bytes FullTextUtf8(std::size_t n) {
  const Bytes text = FullText1257(n);
  std::string out;
  TranscodeOptions o;
  o.from = Charset::kWindows1257;
  o.to = Charset::kUtf8;
  TranscodeBuffer(text, &out, o);
  out.resize(n);  // a character may be cut at the end: the kernels stop there
  return Bytes(out.begin(), out.end());
}

using transcode::Kernels;

// To CP775 the kernel stops at each – (one in about 1200 bytes); to
// ISO-8859-13 it never stops.
void BM_FullMap8(benchmark::State& state, const Kernels* k, Charset to) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes in = FullText1257(n);
  // Output 320 bytes past the input modulo 4 KiB, as the driver's buffers
  // fall: at the same page offset every store would seem to alias the next
  // loads (4K aliasing).
  Bytes out_buf(n + 4096);
  std::uint8_t* const out = out_buf.data() + ((reinterpret_cast<std::uintptr_t>(in.data()) + 320 -
                                               reinterpret_cast<std::uintptr_t>(out_buf.data())) & 4095);
  const transcode::Map8 m = transcode::MakeMap8(Charset::kWindows1257, to);
  for (auto _ : state) {
    std::size_t done = 0;
    while (done < n) done += k->map8(m, in.data() + done, n - done, out + done) + 1;  // skip a slow byte
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_FullToUtf8(benchmark::State& state, const Kernels* k, std::size_t every) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes in = FullText1257(n, every);
  Bytes out(3 * n + 8);
  const transcode::ToUtf8 m = transcode::MakeToUtf8(Charset::kWindows1257);
  for (auto _ : state) {
    std::size_t w = 0;
    benchmark::DoNotOptimize(k->to_utf8(m, in.data(), n, out.data(), &w));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// Input bytes per second; where the kernel stops (a character cut at the
// end), the loop steps over the character as the driver would.
void BM_FullFromUtf8(benchmark::State& state, const Kernels* k) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes in = FullTextUtf8(n);
  Bytes out(n);
  const transcode::FromUtf8 m = transcode::MakeFromUtf8(Charset::kWindows1257);
  for (auto _ : state) {
    std::size_t i = 0, w = 0;
    while (i < n) {
      std::size_t wr = 0;
      i += k->from_utf8(m, in.data() + i, n - i, out.data() + w, &wr);
      w += wr;
      if (i < n) i += in[i] < 0xE0 ? 2 : in[i] < 0xF0 ? 3 : 4;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_FullValidate(benchmark::State& state, const Kernels* k) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes in = FullTextUtf8(n);
  for (auto _ : state) benchmark::DoNotOptimize(k->validate_utf8(in.data(), n));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// The whole in-memory conversion (driver, kernels in use, appending output).
void BM_Transcode(benchmark::State& state, Charset from, Charset to) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes in = from == Charset::kUtf8 ? FullTextUtf8(n) : FullText1257(n);
  TranscodeOptions o;
  o.from = from;
  o.to = to;
  o.policy = Unmappable::kTranslit;
  std::string out;
  out.reserve(3 * n + 64);
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(TranscodeBuffer(in, &out, o).bytes_out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// 256 KiB as well: input and output of 1 MiB each no longer fit a 1 MiB L2, while
// the in-place translate of 1 MiB does.
void RegisterFull() {
  for (const auto& k : transcode::TranscodeKernelFamilies()) {
    if (!k.supported()) continue;
    const std::string f = k.name;
    benchmark::RegisterBenchmark(("full_map8/" + f + "/text").c_str(), BM_FullMap8, &k, Charset::kCp775)
        ->Arg(256 << 10)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("full_map8/" + f + "/text_to_8859_13").c_str(), BM_FullMap8, &k,
                                 Charset::kIso8859_13)->Arg(256 << 10)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("full_to_utf8/" + f + "/text").c_str(), BM_FullToUtf8, &k, 397)->Arg(256 << 10)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("full_to_utf8/" + f + "/dense_marks").c_str(), BM_FullToUtf8, &k, 41)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("full_from_utf8/" + f + "/text").c_str(), BM_FullFromUtf8, &k)->Arg(256 << 10)->Arg(1 << 20);
    benchmark::RegisterBenchmark(("full_validate/" + f + "/text").c_str(), BM_FullValidate, &k)->Arg(1 << 20);
  }
  const std::string active = TranscodeKernelName();
  benchmark::RegisterBenchmark(("transcode/" + active + "/1257_775").c_str(), BM_Transcode,
                               Charset::kWindows1257, Charset::kCp775)->Arg(8 << 20);
  benchmark::RegisterBenchmark(("transcode/" + active + "/1257_utf8").c_str(), BM_Transcode,
                               Charset::kWindows1257, Charset::kUtf8)->Arg(8 << 20);
  benchmark::RegisterBenchmark(("transcode/" + active + "/utf8_1257").c_str(), BM_Transcode,
                               Charset::kUtf8, Charset::kWindows1257)->Arg(8 << 20);
  benchmark::RegisterBenchmark(("transcode/" + active + "/utf8_utf8").c_str(), BM_Transcode,
                               Charset::kUtf8, Charset::kUtf8)->Arg(8 << 20);
}

// The memo's text on its way to a Windows edit control (up to 8 MiB shown),
// and back: Lithuanian UTF-8, one letter in six outside ASCII.
std::string LithuanianUtf8(std::size_t n) {
  const std::string line = "Šiandien žvejys pagavo čeplę ir į užutekį ūkančias grįžo.\r\n";
  std::string text;
  while (text.size() < n) text += line;
  text.resize(n - n % line.size());
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text = LithuanianUtf8(static_cast<std::size_t>(state.range(0)));
  std::u16string wide;
  for (auto _ : state) {
    platform::Utf8ToUtf16Lossy(text, &wide);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_Utf16ToUtf8(benchmark::State& state) {
  std::u16string wide;
  platform::Utf8ToUtf16(LithuanianUtf8(static_cast<std::size_t>(state.range(0))), &wide);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string text = platform::Utf16ToUtf8(wide);
    n = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  RegisterFull();
  benchmark::RegisterBenchmark("utf16/from_utf8_lossy/text", BM_Utf8ToUtf16)->Arg(8 << 20);
  benchmark::RegisterBenchmark("utf16/to_utf8/text", BM_Utf16ToUtf8)->Arg(8 << 20);
  RegisterAll("translate", TranslateKernels(), BM_Translate, {kText, kUniform});
  RegisterAll("utf8", EncodeUtf8Kernels(), BM_Utf8, {kText, kUniform});
  RegisterAll("histogram", HistogramKernels(), BM_Histogram, {kUniform, kRepeated, kHighUniform, kText});
  RegisterAll("high_histogram", HighHistogramKernels(), BM_Histogram, {kUniform, kRepeated, kHighUniform, kText});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("kernels", KernelName());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
