#include <sys/utsname.h>

#include <string>

#include "platform/file_io.h"
#include "sysinfo/os_facts.h"

namespace Getwinversioninfo {
namespace {

class LinuxSource : public OSInfoSource {
 public:
  std::string GetOSInfo() override {
    std::string os_release;
    std::string reason;
    if (!vesmira::platform::ReadWholeFile("/etc/os-release", &os_release, &reason, 64 << 10)) {
      os_release.clear();
      if (!vesmira::platform::ReadWholeFile("/usr/lib/os-release", &os_release, &reason,
                                            64 << 10)) {
        os_release.clear();
      }
    }
    utsname u{};
    if (uname(&u) != 0) return DescribeLinux(os_release, {}, {});
    return DescribeLinux(os_release, u.release, u.machine);
  }
};

}  // namespace

OSInfoSource& SystemOSInfoSource() {
  static LinuxSource source;
  return source;
}

}  // namespace Getwinversioninfo
