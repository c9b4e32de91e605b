/*
 * Builds the Linux system line from the text of an os-release file and uname's release and machine
 * strings: the distribution name if one is found, then Linux, the kernel release and the bitness.
 */
#include <string>

#include "sysinfo/linux_description.h"

#include "language/texts.h"

namespace vesmira::sysinfo {
namespace {

// The value of one os-release assignment: quotes removed, backslash escapes
// undone inside double quotes.
std::string OsReleaseValue(const std::string& raw) {
  // Single quotes are stripped and the content kept verbatim. Inside double quotes, a backslash
  // takes the next character literally unless that character is the closing quote. Example: "A
  // \"B\"" becomes A "B".
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
    return raw.substr(1, raw.size() - 2);
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }
  return raw;
}

// Returns the first line whose key matches exactly, after trimming leading spaces and tabs and
// trailing spaces, tabs and carriage returns. The = must follow the key directly, so
// PRETTY_NAME_X= never matches PRETTY_NAME.
std::string OsReleaseField(const std::string& text, const std::string& key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.pop_back();
    }
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      return OsReleaseValue(line.substr(key.size() + 1));
    }
  }
  return {};
}

// The line is shown as one line of a memo: no control characters, bounded.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 names pass; the loop stops once 200 bytes are kept.
    if (u >= 0x20 && u != 0x7F) out += c;
    if (out.size() >= 200) break;
  }
  return out;
}

bool Is64BitMachine(const std::string& machine) {
  // x86_64 and aarch64 match by their 64; anything else, such as i686, counts as 32-bit.
  return machine.find("64") != std::string::npos || machine == "s390x" || machine == "alpha";
}

}  // namespace

std::string DescribeLinux(const std::string& os_release, const std::string& kernel_release,
                          const std::string& machine) {
  // Falls back from PRETTY_NAME to NAME. Example: PRETTY_NAME="Example OS 2", release 6.1.0 and
  // machine x86_64 give Example OS 2, Linux 6.1.0 and the translated 64-bit. With no os-release
  // text and a failed uname, the line is just Linux.
  std::string name = Printable(OsReleaseField(os_release, "PRETTY_NAME"));
  if (name.empty()) name = Printable(OsReleaseField(os_release, "NAME"));
  std::string d = name;
  const std::string kernel = Printable(kernel_release);
  if (!d.empty()) d += ", ";
  d += "Linux";
  if (!kernel.empty()) d += " " + kernel;
  if (!machine.empty()) d += " " + language::Tr(Is64BitMachine(machine) ? N_("64-bit") : N_("32-bit"));
  return d;
}

}  // namespace vesmira::sysinfo
