#pragma once
// The command-line converter: arguments in (UTF-8), exit status out.
#include <string>
#include <vector>

namespace vesmira::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // some file failed; the others were converted
constexpr int kExitUsage = 2;

// `args` includes the program name first.
int Run(const std::vector<std::string>& args);

}  // namespace vesmira::cli
