#pragma once
// The transcoder between a file (or a stream) and the safe writer.
#include "conversion/transcode/transcode.h"
#include "platform/file_io.h"

namespace vesmira {

// Reads `in` to its end (whatever size it reported), writes through `out`. Does NOT commit:
// on success the caller commits (or aborts, e.g. when `identical` and converting in place);
// on any failure TranscodeStream has already aborted `out`, so the target is as it was.
// `in` is closed when it returns. Constant memory; blocks of about 1 MiB.
TranscodeResult TranscodeStream(platform::InputFile& in, platform::SafeWriter& out,
                                const TranscodeOptions& options);

}  // namespace vesmira
