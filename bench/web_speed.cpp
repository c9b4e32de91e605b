// The page's conversion loop (1 MiB blocks through TranscodePass, as the
// worker does) over one file in memory, timed; built natively and as
// WebAssembly by bench/web_speed.sh from the same sources.
#include <chrono>
#include <cstdio>
#include <vector>

#include "conversion/transcode/transcode_pass.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_speed FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  std::vector<std::uint8_t> in;
  std::uint8_t buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) in.insert(in.end(), buf, buf + n);
  std::fclose(f);
  vesmira::TranscodeOptions o;
  o.from = vesmira::Charset::kWindows1257;
  o.to = vesmira::Charset::kUtf8;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::uint8_t> out(vesmira::TranscodePass::MaxOutput(o, kBlock) * 2);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    vesmira::TranscodePass pass(o);
    std::size_t written = 0;
    for (std::size_t off = 0; off < in.size(); off += kBlock) {
      const std::size_t n = std::min(kBlock, in.size() - off);
      written += pass.Feed(in.data() + off, n, out.data());
    }
    written += pass.Finish(out.data());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
    if (round == 0) std::printf("%zu bytes in, %zu out\n", in.size(), written);
  }
  std::printf("%.0f MiB/s (best of 5)\n", in.size() / best / (1 << 20));
  return 0;
}
