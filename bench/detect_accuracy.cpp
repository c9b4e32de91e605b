// Detection answers for bench/detect_accuracy.py: reads file names, one a
// line, from standard input and prints "name<TAB>answer<TAB>confidence", the
// answer as -f takes it, or "unknown" / "empty". With file names as arguments
// it reads each through the converter's own input (for timing against cat).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "conversion/files/detect_file.h"
#include "conversion/detect/detector.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  using vesmira::Detection;
  for (int i = 1; i < argc; ++i) {
    vesmira::platform::InputFile in;
    std::string reason;
    Detection d;
    if (!in.Open(argv[i], &reason) || !vesmira::DetectInput(in, &d, &reason)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], reason.c_str());
      return 1;
    }
    std::printf("%s\t%s\t%.4f\n", argv[i],
                d.kind == Detection::Kind::kUnknown ? "unknown" : std::string(vesmira::CanonicalName(d.charset)).c_str(),
                d.confidence);
  }
  if (argc > 1) return 0;
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::cerr << path << ": cannot open\n";
      return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                          std::istreambuf_iterator<char>());
    const Detection d = vesmira::DetectBuffer(bytes);
    std::string answer = "unknown";
    if (d.kind == Detection::Kind::kEmpty) answer = "empty";
    if (d.kind == Detection::Kind::kCharset || d.kind == Detection::Kind::kAscii)
      answer = std::string(vesmira::CanonicalName(d.charset));
    std::printf("%s\t%s\t%.4f\t", path.c_str(), answer.c_str(), d.confidence);
    for (std::size_t i = 0; i < d.ranked.size() && i < 3; ++i)
      std::printf(" %s:%.3f", std::string(vesmira::CanonicalName(d.ranked[i].charset)).c_str(),
                  d.ranked[i].score);
    std::printf("\t%.2f\t%.4f\n", d.evidence, d.margin);
  }
  return 0;
}
