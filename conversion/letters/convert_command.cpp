#include "conversion/letters/convert_command.h"

#include <cstdio>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_file.h"
#include "platform/file_io.h"

namespace vesmira {
namespace {

// Opens and measures the input; false when either fails. The first
// measurement goes through `filesize`, with its diagnostics.
bool OpenMeasured(const std::string& path, platform::InputFile& in, std::int64_t* size, bool first) {
  std::string reason;
  if (!in.Open(path, &reason)) return false;
  // Only something of known size goes on (a pipe must not block `filesize`).
  *size = in.Size(&reason);
  if (*size >= 0 && first) *size = filesize(path);
  return *size >= 0;
}

void RunConvertSteps(ConvertHost& host) {
  auto end_with = [&](const char* message) {
    host.Message(language::Tr(message));
    host.BusyOff();
  };

  // The file work runs through the host (off the window's thread); the
  // window's values are read and its messages shown between those steps.
  const std::string input_path = host.InputPath();
  if (input_path.empty()) return end_with(kOpenInputError);

  // The input must open and measure; a run never goes on without it.
  platform::InputFile in;
  std::int64_t size = -1;
  bool opened = false;
  host.RunWork([&] { opened = platform::PathExists(input_path) && OpenMeasured(input_path, in, &size, true); });
  if (!opened) return end_with(kOpenInputError);

  if (host.AutodetectFlag()) {
    DetectResult detected;
    host.RunWork([&] { detected = DetectStream(in, size); });
    if (!detected.ok) return end_with(kOpenInputError);
    if (detected.unicode != UnicodeKind::kNone) return end_with(UnicodeInputError(detected.unicode));
    host.SelectInputCharset(detected.charset);
    host.Message(language::TrFormat("Autodetected charset: {0}", {host.InputCharsetItemText(detected.charset)}));
    // Second pass from the start, measured afresh.
    bool reopened = false;
    host.RunWork([&] {
      in.Close();
      reopened = OpenMeasured(input_path, in, &size, false);
    });
    if (!reopened) return end_with(kOpenInputError);
  }

  const std::string output_path = host.OutputPath();
  ConvertOptions options;
  options.input_charset = host.InputCharset();
  options.output_charset = host.OutputCharset();
  // A selection outside the lists cannot say how to write; nothing is touched.
  if (!IsInputCharset(options.input_charset) || !IsOutputCharset(options.output_charset)) {
    return end_with(kWriteOutputError);
  }
  const bool utf8 = options.output_charset == kUtf8;
  if (utf8) options.byte_order_mark = host.NamingMode() != 2;

  bool out_opened = false;
  ConvertResult result;
  host.RunWork([&] {
    platform::SafeWriter out;
    std::string reason;
    out_opened = out.Open(output_path, &reason);
    if (out_opened) result = ConvertStream(in, size, out, options);
    in.Close();
  });
  if (!out_opened) return end_with(kWriteOutputError);
  if (result.status == ConvertStatus::kInputError) return end_with(kOpenInputError);
  if (result.status == ConvertStatus::kOutputError) return end_with(kWriteOutputError);
  if (result.status == ConvertStatus::kUnicodeInput) return end_with(UnicodeInputError(result.unicode));

  if (utf8) host.ReloadMemo(output_path);
  host.BusyOff();

  host.Message(ConvertReport(result));
  if (host.OpenAfter() && !host.OpenOutput(output_path)) host.Message(language::Tr("Unable to open output file."));
}

}  // namespace

const char* UnicodeInputError(UnicodeKind kind) {
  return kind == UnicodeKind::kUtf16 ? kUtf16InputError : kUtf8InputError;
}

std::string ConvertReport(const ConvertResult& result) {
  std::string report = result.letters == 0
                           ? language::Tr("Warning: input charset was not detected in input file.")
                           : language::TrFormat("Conversion completed. Number of replaced letters: {0}",
                                                {std::to_string(result.letters)});
  if (result.nearest > 0) report += "\n" + language::Tr(kNearestTextLine) + std::to_string(result.nearest);
  return report;
}

std::int64_t filesize(const std::string& path) {
  std::FILE* f = platform::OpenCStream(path);
  if (f == nullptr) {
    std::fprintf(stderr, "%s\n", language::TrFormat("ERROR : filesize : file {0} could not be opened", {path}).c_str());
    return -2;
  }
  if (platform::SeekCStream(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    std::fprintf(stderr, "%s\n", language::TrFormat("ERROR : filesize : seeking to EOF of file {0} failed", {path}).c_str());
    return -3;
  }
  const std::int64_t position = platform::TellCStream(f);
  std::fclose(f);
  if (position < 0) {
    std::fprintf(stderr, "%s\n", language::TrFormat("ERROR : filesize : ftell at EOF of file {0} failed", {path}).c_str());
    return -4;
  }
  return position;
}

void RunConvertCommand(ConvertHost& host) {
  host.BusyOn();
  try {
    RunConvertSteps(host);
  } catch (...) {
    // Whatever ends the run early leaves the window usable.
    host.BusyOff();
    throw;
  }
}

}  // namespace vesmira
