#pragma once
// The About window's system line on Linux (the Windows one is Getwinversioninfo's).
#include <string>

namespace vesmira::sysinfo {

// "PRETTY_NAME, Linux <kernel release> 64-bit" from the text of os-release
// and uname's release and machine. Pure, for tests.
std::string DescribeLinux(const std::string& os_release, const std::string& kernel_release,
                          const std::string& machine);

}  // namespace vesmira::sysinfo
