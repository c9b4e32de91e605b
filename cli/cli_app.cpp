#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "cli/cli_names.h"
#include "conversion/catalogue.h"
#include "conversion/convert_file.h"
#include "platform/file_io.h"

namespace vesmira::cli {
namespace {

constexpr const char* kOpenInputError = "Error: Unable to open input file.";
constexpr const char* kWriteOutputError = "Error: Unable to write output file.";

struct Options {
  std::vector<std::string> inputs;
  std::string from;
  std::string to = "UTF-8";
  std::string output;
  bool in_place = false;
  int naming = 0;
  bool no_bom = false;
  bool detect = false;
  bool list = false;
  bool quiet = false;
};

void Report(const Options& o, const std::string& name, const std::string& text) {
  if (!o.quiet) std::cerr << name << ": " << text << '\n';
}

// Errors are shown even when quiet: the exit status alone does not say which file.
void ReportError(const std::string& name, const char* text, const std::string& reason) {
  std::cerr << name << ": " << text;
  if (!reason.empty()) std::cerr << " (" << reason << ')';
  std::cerr << '\n';
}

int UsageError(const std::string& text) {
  std::cerr << "vesmira-convert: " << text << "\nRun with --help for more information.\n";
  return kExitUsage;
}

// Opens and measures the input ("-": standard input, size unknown); reports a failure.
bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size) {
  std::string reason;
  if (path == "-") {
    *size = -1;
    if (in.OpenStdin()) return true;
  } else if (in.Open(path, &reason)) {
    *size = in.Size(&reason);
    if (*size >= 0) return true;
  }
  ReportError(path, kOpenInputError, reason);
  return false;
}

bool StartsWithByteOrderMark(const std::string& path) {
  platform::InputFile in;
  std::string reason;
  if (!in.Open(path, &reason)) return false;  // the conversion reports it
  unsigned char head[3] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const std::int64_t n = in.Read(head + got, sizeof head - got, &reason);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == 3 && head[0] == kByteOrderMark[0] && head[1] == kByteOrderMark[1] &&
         head[2] == kByteOrderMark[2];
}

bool DetectOne(const std::string& input) {
  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size)) return false;
  const DetectResult detected = DetectStream(in, size);
  if (!detected.ok) {
    ReportError(input, kOpenInputError, detected.reason);
    return false;
  }
  std::cout << input << ": " << CharsetListText(detected.charset) << '\n';
  return true;
}

bool ConvertOne(const Options& o, const std::string& input, std::optional<int> from, int to) {
  std::string output;
  if (!o.output.empty()) {
    output = o.output;
  } else if (o.in_place) {
    output = input;
  } else if (input == "-") {
    output = "-";
  } else {
    output = OutputName(input, o.naming);
  }

  // Like the window, a file that already starts with the UTF-8 byte-order
  // mark is not converted again (that would drop its letters).
  if (input != "-" && StartsWithByteOrderMark(input)) {
    ReportError(input, kOpenInputError, "already UTF-8: it starts with the byte-order mark");
    return false;
  }

  if (!from) {
    const DetectResult detected = DetectFileCharset(input);
    if (!detected.ok) {
      ReportError(input, kOpenInputError, detected.reason);
      return false;
    }
    from = detected.charset;
    Report(o, input, "Autodetected charset: " + std::string(CharsetListText(*from)));
  }

  ConvertOptions options;
  options.input_charset = *from;
  options.output_charset = to;
  options.byte_order_mark = !o.no_bom && o.naming != 2;

  platform::InputFile in;
  std::int64_t size = -1;
  if (!OpenInput(input, in, &size)) return false;
  platform::SafeWriter out;
  std::string reason;
  const bool opened = output == "-" ? out.OpenStdout() : out.Open(output, &reason);
  if (!opened) {
    ReportError(input, kWriteOutputError, output + ": " + reason);
    return false;
  }
  const ConvertResult result = ConvertStream(in, size, out, options);
  if (result.status == ConvertStatus::kInputError) {
    ReportError(input, kOpenInputError, result.reason);
    return false;
  }
  if (result.status == ConvertStatus::kOutputError) {
    ReportError(input, kWriteOutputError, output + ": " + result.reason);
    return false;
  }
  if (output == "-") std::cout.flush();
  if (result.letters == 0) {
    Report(o, input, "Warning: input charset was not detected in input file.");
  } else {
    Report(o, input, "Conversion completed. Number of replaced letters: " + std::to_string(result.letters));
  }
  return true;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  Options o;
  CLI::App app{"Converts Lithuanian text files between DOS, Windows and ISO code pages, UTF-8 and ASCII.",
               "vesmira-convert"};
  app.set_version_flag("--version", VESMIRA_VERSION_TEXT);
  app.add_option("INPUT", o.inputs, "input files; \"-\" is standard input");
  app.add_option("-f,--from", o.from, "input charset; without it, detected from each file");
  app.add_option("-t,--to", o.to, "output charset (default UTF-8)");
  auto* output = app.add_option("-o,--output", o.output, "output file (one input only); \"-\" is standard output");
  auto* in_place = app.add_flag("-i,--in-place", o.in_place, "replace each input by its conversion");
  output->excludes(in_place);
  app.add_option("-n,--naming", o.naming, "0, 1 or 2: name outputs as the window does (default 0)")
      ->check(CLI::Range(0, 2));
  app.add_flag("--no-bom", o.no_bom, "UTF-8 without the byte-order mark (naming rule 2 implies it)");
  app.add_flag("-d,--detect", o.detect, "print each file's detected charset; convert nothing");
  app.add_flag("-l,--list", o.list, "list the charsets: index and name");
  app.add_flag("-q,--quiet", o.quiet, "no report lines");
  app.footer(
      "CHARSET is an index 0 to 6 or a name, any case: ascii; 772, 774, 775, cp775, ibm775; 770;\n"
      "771, 773, kbl; 1257, cp1257, windows-1257, iso-8859-13, latin-7; latin-4, iso-8859-4,\n"
      "latin-6, iso-8859-10; utf-8, utf8 (output only).\n"
      "Exit status: 0 every file converted, 1 some file failed, 2 usage error.");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      app.exit(e);
      return kExitOk;
    }
    return UsageError(e.what());
  }

  if (o.list) {
    for (int i = 0; i < kCharsetCount; ++i) std::cout << i << ' ' << CharsetListText(i) << '\n';
    if (o.inputs.empty()) return kExitOk;
  }
  if (o.inputs.empty()) return UsageError("no INPUT given");

  std::optional<int> from;
  if (!o.from.empty() || app.count("--from") > 0) {
    from = ParseCharset(o.from);
    if (!from) return UsageError("unknown charset '" + o.from + "'");
    if (!IsInputCharset(*from)) return UsageError("UTF-8 cannot be an input charset");
  }
  const std::optional<int> to = ParseCharset(o.to);
  if (!to) return UsageError("unknown charset '" + o.to + "'");

  if (app.count("--output") > 0) {
    if (o.output.empty()) return UsageError("empty output file name");
    if (o.inputs.size() != 1) return UsageError("--output takes one INPUT only");
  }
  int stdin_uses = 0;
  for (const auto& input : o.inputs) {
    if (input.empty()) return UsageError("empty input file name");
    if (input == "-") ++stdin_uses;
  }
  if (stdin_uses > 1) return UsageError("standard input given more than once");
  if (stdin_uses > 0 && !o.detect) {
    if (o.in_place) return UsageError("standard input cannot be replaced in place");
    if (!from) return UsageError("standard input is read once: give its charset with --from");
  }

  int status = kExitOk;
  for (const auto& input : o.inputs) {
    const bool ok = o.detect ? DetectOne(input) : ConvertOne(o, input, from, *to);
    if (!ok) status = kExitFailed;
  }
  std::cout.flush();
  if (!std::cout) status = kExitFailed;
  return status;
}

}  // namespace vesmira::cli
