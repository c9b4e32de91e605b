#include "conversion/files/transcode_file.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "conversion/files/block_writer.h"
#include "conversion/transcode/transcode_pass.h"

namespace vesmira {
namespace {

// Throws std::bad_alloc, as any allocation: running out of memory is the
// program's to report, not a failure of the output.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t n) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]); }

}  // namespace

TranscodeResult TranscodeStream(platform::InputFile& in, platform::SafeWriter& out,
                                const TranscodeOptions& options) {
  TranscodePass t(options);
  TranscodeResult failed;
  // A small file needs no full block (many small files, each its buffers).
  const platform::FileStamp stamp = in.Stamp();
  const std::int64_t size = stamp.valid ? stamp.size : -1;
  const std::size_t block = size >= 0 && static_cast<std::uint64_t>(size) < kTranscodeBlockSize
                                ? static_cast<std::size_t>(size) + 4096
                                : kTranscodeBlockSize;
  const std::size_t out_size = TranscodePass::MaxOutput(options, block);
  auto input = Allocate(block);
  BlockWriter writer(out, out_size);
  auto fail = [&](TranscodeStatus status, TranscodeResult r) {
    writer.Finish(nullptr);  // no write may run while the output is abandoned
    const std::uint64_t written = writer.Written();
    out.Abort();
    in.Close();
    r.status = status;
    r.bytes_out = 0;
    r.bytes_written = written;
    return r;
  };
  std::uint64_t total = 0;
  for (bool end = false; !end;) {
    std::uint8_t* output = writer.Acquire();
    if (output == nullptr) break;  // a write failed: reading on would be wasted
    // Fill the block (a pipe gives less at a time), so blocks stay large.
    std::size_t filled = 0;
    while (filled < block) {
      const std::int64_t got = in.Read(input.get() + filled, block - filled, &failed.reason);
      if (got < 0) return fail(TranscodeStatus::kInputError, std::move(failed));
      if (got == 0) {
        end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    if (options.inspect) options.inspect({input.get(), filled});
    std::size_t w = t.Feed(input.get(), filled, output);
    if (t.stopped()) return fail(TranscodeStatus::kUnmappable, t.TakeResult());
    if (end) {
      w += t.Finish(output + w);
      if (t.stopped()) return fail(TranscodeStatus::kUnmappable, t.TakeResult());
    }
    writer.Submit(w);
    total += filled;
    if (options.progress && filled > 0) options.progress(total);
  }
  if (!writer.Finish(&failed.reason)) return fail(TranscodeStatus::kOutputError, std::move(failed));
  in.Close();
  return t.TakeResult();
}

}  // namespace vesmira
