#pragma once
// The Convert command: the window's "Convert" run as an operation over the
// small set of effects and live values a host (the window, or a test) offers.
#include <cstdint>
#include <functional>
#include <string>

#include "conversion/letters/convert_file.h"
#include "language/texts.h"

namespace vesmira {

// Texts in English as written; shown through language::Tr().
// The window's two error lines, which the command-line converter repeats.
inline constexpr const char* kOpenInputError = N_("Error: Unable to open input file.");
inline constexpr const char* kWriteOutputError = N_("Error: Unable to write output file.");
// The notice beside "Input filename" for a Unicode file, and the run's error
// for a file found to be Unicode only as it is converted.
inline constexpr const char* kUtf8Notice = N_("Input file is in UTF8 format");
inline constexpr const char* kUtf16Notice = N_("Input file is in UTF16 format");
inline constexpr const char* kUtf8InputError = N_("Error: Input file is in UTF8 format.");
inline constexpr const char* kUtf16InputError = N_("Error: Input file is in UTF16 format.");
// The report's line after the count when characters were approximated.
inline constexpr const char* kNearestTextLine = N_("Number of characters written as nearest text: ");

class ConvertHost {
 public:
  virtual ~ConvertHost() = default;
  // Effects.
  virtual void BusyOn() = 0;
  virtual void BusyOff() = 0;
  virtual void Message(const std::string& text) = 0;         // modal, returns when closed
  virtual void SelectInputCharset(int index) = 0;            // select in the list and remember it
  virtual void ReloadMemo(const std::string& path) = 0;      // after UTF-8 output
  virtual bool OpenOutput(const std::string& path) = 0;      // shell open; false when it failed
  // Values, read live at the moment the run needs them.
  virtual std::string InputPath() = 0;        // empty before any file was chosen
  virtual bool AutodetectFlag() = 0;          // remembered value
  virtual std::string InputCharsetItemText(int index) = 0;  // text of the input list's item
  virtual std::string OutputPath() = 0;       // text of the output name box
  virtual int InputCharset() = 0;             // selection of the input list (-1: none)
  virtual int OutputCharset() = 0;            // selection of the output list (-1: none)
  virtual int NamingMode() = 0;               // selection of the naming list
  virtual bool OpenAfter() = 0;               // state of the open-after check box
  // Runs a step of file work that touches no window (the window keeps being
  // served meanwhile); returns when it has ended.
  virtual void RunWork(const std::function<void()>& work) { work(); }
};

// The error of a run that met Unicode input (UTF-8 or UTF-16).
const char* UnicodeInputError(UnicodeKind kind);
// The report of a run that converted: the count's line (or the warning that
// no letter was found), and the nearest-text line when there is one.
std::string ConvertReport(const ConvertResult& result);

// Runs one conversion from start to end.
void RunConvertCommand(ConvertHost& host);

// Size of the file in bytes, or -2 (cannot open), -3 (seek failed),
// -4 (position unreadable), each after one "ERROR : filesize : " line on stderr.
std::int64_t filesize(const std::string& path);

}  // namespace vesmira
