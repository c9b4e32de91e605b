// TranscodeStream over real files: the target is replaced only by a whole,
// successful run, whatever block the fault is in.
#include <gtest/gtest.h>

#include <string>

#include "conversion/files/transcode_file.h"
#include "conversion/transcode/transcode.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Outcome of ConvertFile: the conversion's result, whether the writer committed, and the reason an
// open or the commit failed.
struct StreamRun {
  TranscodeResult r;
  bool committed = false;
  std::string reason;
};

// Opens the input, then the writer, converts, and commits only on kOk; if either open fails it
// returns early with r left default-constructed, committed false and the reason filled in.
StreamRun ConvertFile(const std::string& in_path, const std::string& out_path, const TranscodeOptions& o) {
  StreamRun run;
  platform::InputFile in;
  if (!in.Open(in_path, &run.reason)) return run;
  platform::SafeWriter out;
  if (!out.Open(out_path, &run.reason)) return run;
  run.r = TranscodeStream(in, out, o);
  // TranscodeStream is expected to close the input itself once it has read it.
  EXPECT_FALSE(in.IsOpen());
  // Committing only after a fully successful run keeps a failed run from ever replacing the
  // target.
  if (run.r.status == TranscodeStatus::kOk) run.committed = out.Commit(&run.reason);
  return run;
}

// A few MiB of Lithuanian lines in Windows-1257.
std::string Text1257(std::size_t at_least) {
  // One CRLF-ended line, repeated until the size is reached, so the result is whole lines and may
  // exceed at_least by up to one line.
  const std::string line = "\x84\xDE" "algiris\x93 \x96 5 \x80 \xB7 10 \xB0" "C, \xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE\r\n";
  std::string s;
  while (s.size() < at_least) s += line;
  return s;
}

TEST(TranscodeStream, MatchesTheBufferConversionAndCommits) {
  TempDir dir;
  // Three full blocks plus a partial one: the stream reads four blocks, which matches the four
  // progress calls checked below.
  const std::string text = Text1257(3 * kTranscodeBlockSize + 12345);
  WriteBytes(dir.File("in.txt"), text);
  // An existing target shows that the commit replaces its old contents.
  WriteBytes(dir.File("out.txt"), "old");
  TranscodeOptions o;
  o.from = Charset::kWindows1257;
  o.to = Charset::kUtf8;
  o.eol = LineEnds::kLf;
  std::uint64_t last_progress = 0;
  int calls = 0;
  // Progress gets a running byte total, which must strictly grow and end at the input size.
  o.progress = [&](std::uint64_t n) {
    EXPECT_GT(n, last_progress);
    last_progress = n;
    ++calls;
  };
  const StreamRun run = ConvertFile(dir.File("in.txt"), dir.File("out.txt"), o);
  ASSERT_EQ(run.r.status, TranscodeStatus::kOk) << run.r.reason;
  EXPECT_TRUE(run.committed) << run.reason;
  EXPECT_EQ(last_progress, text.size());
  EXPECT_EQ(calls, 4);
  std::string want;
  // The buffer conversion with the same options is the reference; progress is cleared so the
  // counters above are left alone.
  o.progress = nullptr;
  TranscodeBuffer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &want, o);
  const std::string got = ReadBytes(dir.File("out.txt"));
  EXPECT_TRUE(got == want);
  EXPECT_EQ(run.r.bytes_out, got.size());
  EXPECT_EQ(run.r.bytes_in, text.size());
  // LineEnds::kLf turned every CRLF of the input into LF.
  EXPECT_EQ(got.find('\r'), std::string::npos);
}

// The fault in the very last byte, blocks after the first write: the target
// keeps its old bytes and no temporary file is left.
TEST(TranscodeStream, FaultInTheLastBlockLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string text = Text1257(4 * kTranscodeBlockSize) + "\x80";  // € then the end
  WriteBytes(dir.File("in.txt"), text);
  WriteBytes(dir.File("out.txt"), "old contents\n");
  TranscodeOptions o;
  o.from = Charset::kWindows1257;
  o.to = Charset::kAscii;
  o.policy = Unmappable::kStop;
  // Ž and the other letters become base letters; „ is the first problem.
  StreamRun run = ConvertFile(dir.File("in.txt"), dir.File("out.txt"), o);
  EXPECT_EQ(run.r.status, TranscodeStatus::kUnmappable);
  // Under kStop the first problem wins: the text's first character already fails, long before the
  // appended byte.
  EXPECT_EQ(run.r.problem->offset, 0u);
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), "old contents\n");
  // Names lists the whole directory, so a leftover temporary file would show up here.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "out.txt"}));

  // Now with translit for everything but the last byte: to CP775, which has
  // „ “ – · ° but not €... nor the mark at the end.
  std::string only_last = Text1257(4 * kTranscodeBlockSize);
  // Replacing these two byte values with '-' leaves the appended byte as the only one CP775 cannot
  // hold.
  for (char& c : only_last)
    if (c == '\x80' || c == '\x96') c = '-';
  // Every line ends in LF, so the appended byte sits at column 1 of line lines + 1.
  const std::size_t lines = static_cast<std::size_t>(std::count(only_last.begin(), only_last.end(), '\n'));
  WriteBytes(dir.File("in.txt"), only_last + "\x80");
  o.to = Charset::kCp775;
  run = ConvertFile(dir.File("in.txt"), dir.File("out.txt"), o);
  ASSERT_EQ(run.r.status, TranscodeStatus::kUnmappable);
  // The offset is the byte length of the text before the appended byte.
  EXPECT_EQ(run.r.problem->offset, only_last.size());
  EXPECT_EQ(run.r.problem->line, lines + 1);
  EXPECT_EQ(run.r.problem->column, 1u);
  EXPECT_EQ(DescribeProblem(*run.r.problem, o.from, o.to),
            "line " + std::to_string(lines + 1) + ", column 1: \"€\" (U+20AC) cannot be written in CP775");
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), "old contents\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "out.txt"}));

  // With -c the same file converts, one character dropped.
  o.policy = Unmappable::kDrop;
  run = ConvertFile(dir.File("in.txt"), dir.File("out.txt"), o);
  ASSERT_EQ(run.r.status, TranscodeStatus::kOk);
  EXPECT_TRUE(run.committed);
  EXPECT_EQ(run.r.dropped, 1u);
  // The assertion needs each kept character to take one byte in CP775, so the output is as long as
  // the input without its one dropped byte.
  EXPECT_EQ(ReadBytes(dir.File("out.txt")).size(), only_last.size());
}

TEST(TranscodeStream, WriteFailureIsAnOutputErrorWithTheSystemsReason) {
#ifdef _WIN32
  // /dev/full is a Unix device whose writes fail for lack of space.
  GTEST_SKIP() << "no /dev/full";
#else
  TempDir dir;
  WriteBytes(dir.File("in.txt"), Text1257(2 * kTranscodeBlockSize));
  TranscodeOptions o;
  o.from = Charset::kWindows1257;
  o.to = Charset::kUtf8;
  const StreamRun run = ConvertFile(dir.File("in.txt"), "/dev/full", o);
  EXPECT_EQ(run.r.status, TranscodeStatus::kOutputError);
  // The reason should carry the system's own text for the failed write.
  EXPECT_NE(run.r.reason.find("space"), std::string::npos) << run.r.reason;
  // No byte counts as written when the writes failed.
  EXPECT_EQ(run.r.bytes_out, 0u);
#endif
}

TEST(TranscodeStream, EmptyInputWithMarkAndIdenticalInput) {
  TempDir dir;
  WriteBytes(dir.File("empty.txt"), "");
  TranscodeOptions o;
  o.from = Charset::kCp775;
  o.to = Charset::kUtf8;
  o.byte_order_mark = true;
  StreamRun run = ConvertFile(dir.File("empty.txt"), dir.File("out.txt"), o);
  ASSERT_EQ(run.r.status, TranscodeStatus::kOk);
  // Even with no input, the requested mark is written.
  EXPECT_EQ(ReadBytes(dir.File("out.txt")), "\xEF\xBB\xBF");
  // The mark makes the output differ from the empty input, so identical is false.
  EXPECT_FALSE(run.r.identical);

  // One block plus seven bytes of a single ASCII letter, which CP775 and UTF-8 write alike, so the
  // output equals the input across the block edge.
  WriteBytes(dir.File("ascii.txt"), std::string(kTranscodeBlockSize + 7, 'q'));
  o.byte_order_mark = false;
  run = ConvertFile(dir.File("ascii.txt"), dir.File("out2.txt"), o);
  EXPECT_TRUE(run.r.identical);
}

}  // namespace
}  // namespace vesmira
