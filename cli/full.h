#pragma once
// The complete conversion: every character of every code page, UTF-8 both
// ways, and the detector that says how sure it is.
#include <optional>
#include <string>

#include "cli/job.h"
#include "cli/options.h"
#include "cli/report.h"
#include "conversion/charsets/charsets.h"

namespace vesmira::cli {

struct FullSettings {
  std::optional<Charset> from;  // nothing: detected from each input
  Charset to = Charset::kUtf8;
  bool drop = false, translit = false;
};

bool FullDetect(const Options& o, const std::string& input, Reporter& r);
// With a batch, the commit may wait in it (and the result is then its own).
bool FullConvert(const Options& o, const FullSettings& s, const std::string& input, Reporter& r, Progress& p,
                 CommitBatch* batch = nullptr);
void FullList();

}  // namespace vesmira::cli
