#pragma once
// The complete conversion's words: -d and -l, and how a detection and a
// repair are said in the reports.
#include <cstddef>
#include <string>

#include "cli/options.h"
#include "cli/report.h"
#include "conversion/detect/detector.h"
#include "conversion/repair/repair.h"

namespace vesmira::cli {

// The start of a file, where the repair search looks.
constexpr std::size_t kRepairLook = std::size_t{1} << 20;

bool FullDetect(const Options& o, const std::string& input, Reporter& r);
void FullList();

// "0.97"
std::string Score(double score);
// The three likeliest charsets with their scores; "none" without any.
std::string BestGuesses(const Detection& d);
// A sure detection as a report line says it, in the user's language (what
// -d prints is its own).
std::string DetectionNote(const Detection& d);
// The accident as a report line says it, in the user's language (what -d
// prints is DescribeRepair's).
std::string RepairNote(const RepairChain& chain);

}  // namespace vesmira::cli
