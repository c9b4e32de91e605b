// vesmira-convert under each VESMIRA_KERNEL value: --version names the
// kernels chosen, and every kernel writes the same bytes.
#include <gtest/gtest.h>

#include "conversion/letters/engine.h"
#include "conversion/transcode/transcode_kernels.h"

#include "tests/cli/cli_fixture.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::WriteBytes;
namespace fs = std::filesystem;

// The kernels --version names when VESMIRA_KERNEL asks for `wanted` ("" asks
// for nothing, whatever this test was started with).
Outcome VersionWith(const test::Converter& converter, const std::string& wanted) {
  RunSettings s;
  s.environment = {"VESMIRA_KERNEL=" + wanted};
  return converter.Run({"--version"}, s);
}

// Whether this processor runs `family` in both conversions.
bool BothHave(std::string_view family) {
  bool full = false;
  for (const auto& f : transcode::TranscodeKernelFamilies()) full |= f.name == family && f.supported();
  return full && ChooseKernel(EncodeUtf8Kernels(), family).family == family;
}

TEST_F(Cli, VersionNamesTheKernelsVesmiraKernelChose) {
  const Outcome plain = VersionWith(converter, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string first_line = "vesmira-convert " VESMIRA_VERSION_TEXT "\n";
  ASSERT_EQ(plain.out.rfind(first_line, 0), 0u) << plain.out;
  const std::string fastest = plain.out.substr(first_line.size());
  std::string fastest_full;
  for (const auto& f : transcode::TranscodeKernelFamilies()) {
    if (f.supported()) {
      fastest_full = f.name;
      break;
    }
  }
  EXPECT_EQ(fastest.rfind("kernel: " + fastest_full, 0), 0u) << fastest;
  const struct {
    std::string wanted, line;
  } cases[] = {
      {"portable", "kernel: portable\n"},
      {"avx2", BothHave("avx2") ? "kernel: avx2\n" : fastest},
      // The letter-only kernels of the avx512 family are the vbmi ones.
      {"avx512", BothHave("avx512") ? "kernel: avx512 (letters only: vbmi2)\n" : fastest},
      {"sse9", fastest},  // unknown: the fastest, as with nothing asked
  };
  for (const auto& c : cases) {
    const Outcome o = VersionWith(converter, c.wanted);
    EXPECT_EQ(o.status, 0) << c.wanted;
    EXPECT_EQ(o.out, first_line + c.line) << "VESMIRA_KERNEL=" << c.wanted;
  }
}

TEST_F(Cli, EveryKernelWritesTheSameBytes) {
  // Long enough for every vector path: Lithuanian text in Windows-1257 with
  // every byte value among it.
  std::string input;
  for (int i = 0; input.size() < 300000; ++i) {
    input += text;
    if (i % 7 == 0) input += static_cast<char>(i % 256);
  }
  WriteBytes(dir.File("in.txt"), input);
  const std::vector<std::vector<std::string>> conversions = {
      {"--letters-only", "-f", "4", "-t", "1", dir.File("in.txt")},
      {"--letters-only", "-f", "4", "-t", "6", dir.File("in.txt")},
      {"-c", "-f", "windows-1257", "-t", "utf-8", dir.File("in.txt")},
      {"-c", "-f", "windows-1257", "-t", "cp775", dir.File("in.txt")},
  };
  for (const auto& args : conversions) {
    RunSettings portable;
    portable.environment = {"VESMIRA_KERNEL=portable"};
    const Outcome want = converter.Run(args, portable);
    ASSERT_EQ(want.status, 0) << args[0] << " " << args[4] << ": " << want.err;
    ASSERT_GT(want.out.size(), 100000u);
    for (const char* family : {"avx2", "avx512", ""}) {
      RunSettings forced;
      forced.environment = {std::string("VESMIRA_KERNEL=") + family};
      const Outcome got = converter.Run(args, forced);
      EXPECT_EQ(got.status, 0) << family;
      EXPECT_TRUE(got.out == want.out) << args[0] << " " << args[4] << " differs on " << family;
    }
  }
}

}  // namespace
}  // namespace vesmira
