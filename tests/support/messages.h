#pragma once
// The program's messages as a user reads them, written once for every test
// that compares with them. Typed out here, never taken from the program, so a
// changed word in the program fails the tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace vesmira::test {

inline const std::string kOpenInputError = "Error: Unable to open input file.";
inline const std::string kWriteOutputError = "Error: Unable to write output file.";
inline const std::string kNotDetected = "Warning: input charset was not detected in input file.";
inline const std::string kOpenOutputError = "Unable to open output file.";
inline const std::string kBrowserError = "Unable to start web browser.";
// The input list's text for Windows-1257, as the autodetection names it.
inline const std::string kWindows1257Item = "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13";

inline std::string Completed(std::uint64_t letters) {
  return "Conversion completed. Number of replaced letters: " + std::to_string(letters);
}
inline std::string Autodetected(std::string_view item) { return "Autodetected charset: " + std::string(item); }
// `shown` is the path as the message quotes it (control characters escaped).
inline std::string InputMissing(std::string_view shown) {
  return "Error: Input file \"" + std::string(shown) + "\" does not exist.";
}
inline std::string IsFolder(std::string_view shown) {
  return "Error: \"" + std::string(shown) + "\" is a folder, not a file.";
}
inline std::string FilesGiven(int count) {
  return "Warning: " + std::to_string(count) + " files were given; only the first one was opened.";
}

}  // namespace vesmira::test
