#pragma once
// The detector over a file or a stream.
#include <string>

#include "conversion/detect/detector.h"
#include "platform/file_io.h"

namespace vesmira {

// Reads `in` to its end; false with reason on a read error.
bool DetectInput(platform::InputFile& in, Detection* out, std::string* reason);

}  // namespace vesmira
