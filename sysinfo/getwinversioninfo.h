#pragma once
// One line that describes the running operating system.
#include <string>

namespace Getwinversioninfo {

// UTF-8 description; never empty.
std::string GetOSInfo();

}  // namespace Getwinversioninfo
