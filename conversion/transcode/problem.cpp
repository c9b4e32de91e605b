// What the transcoder met, said in a line: where, and the character or the
// bytes at fault.
#include <cstdio>
#include <string>

#include "conversion/charsets/charset_names.h"
#include "conversion/transcode/transcode.h"
#include "conversion/transcode/units.h"

namespace vesmira {
namespace {

using transcode_units::PutUtf8;

std::string Hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string Utf8String(char32_t cp) {
  std::uint8_t b[4];
  return std::string(reinterpret_cast<const char*>(b), PutUtf8(cp, b));
}

}  // namespace

std::string ProblemCharacter(const TranscodeProblem& p) {
  // Printable leaves out C0 controls, DEL, the C1 range 0x80–0x9F and anything past U+10FFFF, so
  // 0x0A shows as "(U+000A)" alone, while 0x20AC gets the quoted character first.
  const bool printable = p.code_point >= 0x20 && p.code_point != 0x7F &&
                         !(p.code_point >= 0x80 && p.code_point < 0xA0) && p.code_point < 0x110000;
  return (printable ? "\"" + Utf8String(p.code_point) + "\" " : std::string()) + "(" + Hex(p.code_point) + ")";
}

std::string ProblemBytes(const TranscodeProblem& p) {
  std::string s;
  for (unsigned char c : p.bytes) {
    char buf[4];
    // Each byte becomes a space and two uppercase hex digits, so " FF" plus its terminator fills
    // buf exactly; bytes F0 28 give " F0 28".
    std::snprintf(buf, sizeof buf, " %02X", c);
    s += buf;
  }
  return s;
}

std::string DescribeProblem(const TranscodeProblem& p, Charset from, Charset to) {
  const std::string s = "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": ";
  // Invalid input names the source charset and its bytes; otherwise the character and the target
  // charset are named.
  if (p.invalid_input) return s + "invalid " + std::string(CanonicalName(from)) + " (bytes" + ProblemBytes(p) + ")";
  return s + ProblemCharacter(p) + " cannot be written in " + std::string(CanonicalName(to));
}

}  // namespace vesmira
