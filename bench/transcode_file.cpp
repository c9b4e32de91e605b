// The full conversion of one file, for whole-process comparisons until the
// command-line converter carries it: transcode_file FROM TO INPUT OUTPUT
// (charsets by their canonical names, e.g. WINDOWS-1257 CP775 UTF-8).
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/files/transcode_file.h"
#include "conversion/transcode/transcode.h"
#include "platform/file_io.h"

namespace {

bool FindByName(std::string_view name, vesmira::Charset* out) {
  for (int c = 0; c < vesmira::kCharsetKinds; ++c) {
    const auto cs = static_cast<vesmira::Charset>(c);
    if (vesmira::CanonicalName(cs) == name) {
      *out = cs;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesmira;
  TranscodeOptions o;
  if (argc != 5 || !FindByName(argv[1], &o.from) || !FindByName(argv[2], &o.to)) {
    std::fprintf(stderr, "usage: transcode_file FROM TO INPUT OUTPUT\n");
    return 2;
  }
  std::string reason;
  platform::InputFile in;
  if (!in.Open(argv[3], &reason)) {
    std::fprintf(stderr, "input: %s\n", reason.c_str());
    return 1;
  }
  platform::SafeWriter out;
  if (!out.Open(argv[4], &reason)) {
    std::fprintf(stderr, "output: %s\n", reason.c_str());
    return 1;
  }
  const TranscodeResult r = TranscodeStream(in, out, o);
  if (r.status != TranscodeStatus::kOk) {
    std::fprintf(stderr, "%s\n", r.problem ? DescribeProblem(*r.problem, o.from, o.to).c_str() : r.reason.c_str());
    return 1;
  }
  if (!out.Commit(&reason)) {
    std::fprintf(stderr, "output: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
