/*
 * Supplies the Linux OSInfoSource: each call rereads os-release and uname and leaves the wording
 * to DescribeLinux.
 */
#include <sys/utsname.h>

#include <string>

#include "platform/file_io.h"
#include "sysinfo/linux_description.h"
#include "sysinfo/os_facts.h"

namespace vesmira::sysinfo {
namespace {

class LinuxSource : public Getwinversioninfo::OSInfoSource {
 public:
  std::string GetOSInfo() override {
    std::string os_release;
    std::string reason;
    // Reads at most 64 KiB (64 << 10 bytes). A failed read is cleared, so partial text never
    // reaches the parser, and the second path is only a fallback.
    if (!platform::ReadWholeFile("/etc/os-release", &os_release, &reason, 64 << 10)) {
      os_release.clear();
      if (!platform::ReadWholeFile("/usr/lib/os-release", &os_release, &reason, 64 << 10)) os_release.clear();
    }
    utsname u{};
    if (uname(&u) != 0) return DescribeLinux(os_release, {}, {});
    return DescribeLinux(os_release, u.release, u.machine);
  }
};

}  // namespace
}  // namespace vesmira::sysinfo

// The About window asks Getwinversioninfo on every system.
Getwinversioninfo::OSInfoSource& Getwinversioninfo::SystemOSInfoSource() {
  static vesmira::sysinfo::LinuxSource source;
  return source;
}
