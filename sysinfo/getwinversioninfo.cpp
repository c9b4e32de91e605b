/*
 * Forwards to the per-system source, which is made once on first use.
 */
#include "sysinfo/getwinversioninfo.h"

#include "sysinfo/os_facts.h"

namespace Getwinversioninfo {

std::string GetOSInfo() { return SystemOSInfoSource().GetOSInfo(); }

}  // namespace Getwinversioninfo
