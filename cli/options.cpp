/*
 * Parses the command line into Options in three passes. ExpandShortClusters splits getopt-style
 * grouped short options. TakeOptionalValues consumes -b/--backup and -d/--detect itself, so their
 * value can only follow '='. CLI11 then parses what remains. CheckCombinations rejects options
 * that conflict, and every usage error goes through UsageError, which escapes control bytes, adds
 * a hint line and returns 2. For an unknown long option the nearest known name is suggested by
 * edit distance. --help and --version print and return 0; nullopt means carry on with the parsed
 * options.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "conversion/charsets/charset_names.h"
#include "conversion/letters/engine.h"
#include "conversion/transcode/transcode.h"
#include "language/language.h"
#include "language/texts.h"
#include "platform/console.h"

namespace vesmira::cli {
namespace {

constexpr const char* kProgram = "vesmira-convert";

}  // namespace

int UsageError(const std::string& text) {
  // The text may quote what was typed: no control character reaches the terminal raw.
  std::string line = std::string(kProgram) + ": ";
  // Each byte below 0x20, and 0x7F, is written as \xHH, so a typed tab shows as \x09. Bytes from
  // 0x80 pass through, so UTF-8 names stay readable.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      line += hex;
    } else {
      line += c;
    }
  }
  line += "\n" + language::Tr("Try 'vesmira-convert --help' for more information.") + "\n";
  platform::WriteText(2, line);
  // 2 is the usage-error exit status that the help text promises.
  return 2;
}

namespace {

// The long and short names that CLI11 knows, with their dashes.
std::vector<std::string> KnownNames(const CLI::App& app) {
  // Added by hand: TakeOptionalValues removes these two before CLI11 sees them, so CLI11 never
  // registers them, yet they must count as known and be suggestible.
  std::vector<std::string> names{"--backup", "--detect"};
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& n : option->get_lnames()) names.push_back("--" + n);
    for (const auto& n : option->get_snames()) names.push_back("-" + n);
  }
  return names;
}

std::string Suggestion(const std::string& unknown, const std::vector<std::string>& known) {
  // Only the part before '=' is compared, so "--verbos=x" is judged as "--verbos".
  const std::string name = unknown.substr(0, unknown.find('='));
  std::string best;
  // A candidate is taken only when it is strictly closer than the best so far, starting from 3.
  // Suggestions are therefore at most 2 edits away, and ties keep the earlier known name:
  // "--verbos" is 1 from "--verbose".
  std::size_t best_distance = 3;
  for (const auto& k : known) {
    if (k.size() < 3) continue;  // "-x" would be a guess, not a suggestion
    const std::size_t d = EditDistance(name, k);
    if (d < best_distance) best = k, best_distance = d;
  }
  return best;
}

// Short options as GNU getopt reads them: "-vib" is "-v -i -b", "-ft" would
// be "-f t", "-fcp1257" is "-f cp1257", and the options whose value may be left
// out take what follows in the same word ("-b.bak", "-dall"). A word with a
// letter that is no short option is a usage error naming that letter.
std::optional<int> ExpandShortClusters(std::vector<std::string>* args) {
  // A flag stands alone. A valued option takes the rest of the word as its value, or the next word
  // when nothing follows it. An optional one takes only the rest of the word, rewritten into the
  // '=' form that TakeOptionalValues reads.
  static const std::string kFlags = "icklqvrh", kValued = "ftnoj", kOptional = "bd";
  std::vector<std::string> out;
  bool options_end = false;
  for (const auto& a : *args) {
    if (!options_end && a == "--") options_end = true;
    // After "--", every word passes untouched, as do words of two characters or fewer, words
    // without a leading dash and long options.
    if (options_end || a.size() <= 2 || a[0] != '-' || a[1] == '-') {
      out.push_back(a);
      continue;
    }
    std::vector<std::string> split;
    for (std::size_t i = 1; i < a.size(); ++i) {
      const char c = a[i];
      const std::string rest = a.substr(i + 1);
      if (kFlags.find(c) != std::string::npos) {
        split.push_back(std::string("-") + c);
      } else if (kValued.find(c) != std::string::npos) {
        split.push_back(std::string("-") + c);
        if (!rest.empty()) split.push_back(rest);
        break;
      } else if (kOptional.find(c) != std::string::npos) {
        // "-b.bak" becomes "--backup=.bak" and "-dall" becomes "--detect=all"; a bare trailing
        // "-b" or "-d" stays as it is.
        split.push_back(rest.empty() ? std::string("-") + c : (c == 'b' ? "--backup=" : "--detect=") + rest);
        break;
      } else {
        return UsageError(a.size() > 2 ? language::TrFormat("unknown option '-{0}' in '{1}'", {std::string(1, c), a})
                                        : language::TrFormat("unknown option '-{0}'", {std::string(1, c)}));
      }
    }
    if (split.empty()) {
      out.push_back(a);
    } else {
      out.insert(out.end(), split.begin(), split.end());
    }
  }
  *args = std::move(out);
  return std::nullopt;
}

// The options whose value may be left out ("--backup", "--detect") take it
// only after '=', so "-d file.txt" never reads the file name as the value.
std::optional<int> TakeOptionalValues(std::vector<std::string>* args, Options* o) {
  // Removes the words it handles and passes the rest on in order; nothing is taken after "--".
  std::vector<std::string> rest;
  bool options_end = false;
  for (auto& a : *args) {
    if (!options_end && a == "--") options_end = true;
    if (options_end) {
      rest.push_back(a);
      continue;
    }
    if (a.rfind("--backup=", 0) == 0) {
      o->backup_suffix = a.substr(9);
      if (o->backup_suffix->empty() || o->backup_suffix->find_first_of("/\\") != std::string::npos)
        return UsageError(language::Tr("--backup: the suffix must be a non-empty name part, without '/'"));
      continue;
    }
    if (a == "-b" || a == "--backup") {
      // A bare -b keeps a suffix that an earlier --backup= gave; otherwise the suffix is "~".
      if (!o->backup_suffix) o->backup_suffix = "~";
      continue;
    }
    if (a.rfind("--detect=", 0) == 0) {
      // Any value but "all" is refused; "--detect=all" sets both detect and detect_all.
      if (a != "--detect=all") return UsageError(language::Tr("--detect takes only the value 'all'"));
      o->detect = o->detect_all = true;
      continue;
    }
    if (a == "-d" || a == "--detect") {
      o->detect = true;
      continue;
    }
    rest.push_back(a);
  }
  *args = std::move(rest);
  return std::nullopt;
}

std::optional<int> CheckCombinations(const Options& o) {
  // Counts how many of -o, -i and -n say where the output goes; more than one is a conflict. The
  // checks run in a fixed order and the first conflict found is the one reported.
  const int outputs = (o.output ? 1 : 0) + (o.in_place ? 1 : 0) + (o.naming ? 1 : 0);
  if (outputs > 1) return UsageError(language::Tr("-o, -i and -n each say where the output goes: give one of them"));
  if (o.output && o.output->empty()) return UsageError(language::Tr("-o: the output name is empty"));
  if (o.eol != "keep" && o.eol != "lf" && o.eol != "crlf")
    return UsageError(language::TrFormat("--eol: '{0}' is none of lf, crlf, keep", {o.eol}));
  if (o.bom && o.no_bom) return UsageError(language::Tr("--bom and --no-bom contradict each other"));
  if (o.quiet && o.verbose) return UsageError(language::Tr("-q and -v contradict each other"));
  // -d only prints, so any output option or --dry-run with it is a conflict.
  if (o.detect && (outputs > 0 || o.dry_run))
    return UsageError(language::Tr("-d prints what it finds and converts nothing: it takes no -o, -i, -n or --dry-run"));
  // By this point ParseOptions has already set window for --letters-only, so these tests cover
  // both, and the message names the option that was actually given.
  if ((o.window || o.letters_only) && (o.drop || o.translit || o.eol != "keep" || o.detect_all))
    return UsageError(language::TrFormat("{0} converts as the window does: -c, --translit, --eol and --detect=all "
                                         "need the converter's own conversion",
                                         {o.letters_only ? "--letters-only" : "--window"}));
  if (o.repair && o.window) return UsageError(language::Tr("--repair is the converter's own: it takes no --window or --letters-only"));
  for (const auto& pattern : o.include) {
    if (pattern.empty() || pattern.find_first_of("/\\") != std::string::npos)
      return UsageError(language::Tr("--include: give a file name pattern such as '*.txt', without folders"));
  }
  for (const auto& input : o.inputs) {
    if (input.empty()) return UsageError(language::Tr("an empty file name was given"));
  }
  // An empty input list means standard input, so -i and -n are refused without any FILE, just as
  // with "-".
  const auto stdin_uses = std::count(o.inputs.begin(), o.inputs.end(), "-");
  if (stdin_uses > 1) return UsageError(language::Tr("standard input ('-') can be read only once"));
  if ((stdin_uses > 0 || o.inputs.empty()) && o.in_place)
    return UsageError(language::Tr("-i: standard input cannot be replaced in place"));
  if ((stdin_uses > 0 || o.inputs.empty()) && o.naming)
    return UsageError(language::Tr("-n: standard input has no name to name the output after"));
  // -o with -r is refused even for a single folder, because the walk may find many files.
  if (o.output && (o.inputs.size() > 1 || o.recursive))
    return UsageError(language::Tr("-o takes one input only; use -i, -n or standard output for several"));
  return std::nullopt;
}

// CLI11's words for a missing or out-of-range value, in the user's language.
std::string ParseErrorText(const std::string& english) {
  // Only Lithuanian users get a rewrite. Two shapes of CLI11's English messages are matched by
  // regex and rephrased, and anything else passes unchanged: "--naming: Value 5 not in range 0 to
  // 2" becomes the translated "value 5 is not in the range 0 to 2".
  if (!language::Lithuanian()) return english;
  std::smatch m;
  static const std::regex range(R"(^(\S+): Value (.*) not in range (\d+) to (\d+)$)");
  static const std::regex missing(R"(^(\S+): \d+ required .* missing$)");
  if (std::regex_match(english, m, range))
    return language::TrFormat("{0}: value {1} is not in the range {2} to {3}", {m.str(1), m.str(2), m.str(3), m.str(4)});
  if (std::regex_match(english, m, missing)) return language::TrFormat("{0}: a value is missing", {m.str(1)});
  return english;
}

// The full transcoder's family, and the letter-only kernel where it differs
// (the vbmi kernels belong to the avx512 family).
std::string KernelLine() {
  // The letter kernel is added in parentheses only when its name differs from the full
  // transcoder's.
  const std::string full = TranscodeKernelName(), letters = KernelName();
  return "kernel: " + full + (letters == full ? "" : " (letters only: " + letters + ")");
}

}  // namespace

const std::string& HelpText() {
  // Built once. The English is marked with N_ and translated by the caller at print time, so the
  // static holds the English text.
  static const std::string text = N_(
      "Usage: vesmira-convert [OPTIONS] [FILE...]\n"
      "Converts Lithuanian text between DOS code pages (770-775), Windows-1257,\n"
      "ISO-8859-13/-4/-10, UTF-8, UTF-16 and ASCII, and detects a file's charset.\n"
      "With no FILE, or when FILE is -, reads standard input.\n"
      "\n"
      "  -f, --from CHARSET     input charset; without it, detected from each input\n"
      "  -t, --to CHARSET       output charset (default UTF-8); iconv's //TRANSLIT and\n"
      "                         //IGNORE suffixes work\n"
      "  -o, --output PATH      one output for one input (\"-\" standard output)\n"
      "  -i, --in-place         replace each input by its conversion (left alone when\n"
      "                         nothing changes)\n"
      "  -n, --naming RULE      write beside each input, named by the window's rule:\n"
      "                         0 NAME_out.EXT, 1 NAME_out.txt, 2 NAME.ffdata\n"
      "                         (none of -o, -i, -n: standard output, inputs one after\n"
      "                         another)\n"
      "  -c                     drop characters the output cannot hold, and bytes that\n"
      "                         are not valid input\n"
      "      --translit         write the nearest text for them instead (\"\xE2\x80\x9E\" -> '\"',\n"
      "                         \"\xE2\x82\xAC\" -> \"EUR\")\n"
      "      --window           the window's conversion and detection: its charset\n"
      "                         list, its autodetection, nearest text for what the\n"
      "                         output cannot hold, its reports and its mark\n"
      "      --letters-only     as --window, but the eighteen letters alone; every\n"
      "                         other byte stays as it is (for files that mix code\n"
      "                         pages)\n"
      "      --repair           undo an earlier wrong conversion (UTF-8 read as\n"
      "                         Windows-1252 and saved again: \"\xC3\x85\xC2\xBE\" for \"\xC5\xBE\"), then\n"
      "                         convert as usual\n"
      "      --force            with -i or -r, convert a file even when -f contradicts\n"
      "                         what the detector is sure of\n"
      "      --bom              begin UTF-8, UTF-16LE or UTF-16BE output with a\n"
      "                         byte-order mark (UTF-16 always has it)\n"
      "      --no-bom           never write the mark (under -n, rules 0 and 1 write it\n"
      "                         to UTF-8 as the window does)\n"
      "      --eol lf|crlf|keep line endings (default keep)\n"
      "  -k, --keep-date        keep the input's modification time\n"
      "  -b, --backup[=SUFFIX]  keep the original beside it (default suffix ~) before\n"
      "                         replacing it\n"
      "      --dry-run          say what would be written; write nothing\n"
      "  -j, --jobs N           with -i or -n, convert N files at once (default: one\n"
      "                         per processor); -j 1 one after another\n"
      "  -r, --recursive        folders: every file below them matching --include\n"
      "      --include GLOB     file names that -r takes, in any case (default *.txt;\n"
      "                         may be given several times)\n"
      "  -d, --detect[=all]     print each input's charset and confidence (all: every\n"
      "                         candidate, ranked); convert nothing\n"
      "  -l, --list             list the charsets with their aliases\n"
      "      --progress         progress on standard error (automatic on a terminal\n"
      "                         for long work)\n"
      "      --sync             flush new outputs to disk before reporting success\n"
      "  -q, --quiet            errors only\n"
      "  -v, --verbose          also report each file's charset and result\n"
      "  -h, --help             this text\n"
      "      --version          the version and the conversion kernels in use\n"
      "\n"
      "CHARSET is a name or alias in any case, with or without '-' and '_': ASCII,\n"
      "CP770, CP771 (KBL), CP772, CP773, CP774, CP775, WINDOWS-1257, ISO-8859-13\n"
      "(latin7), ISO-8859-4 (latin4), ISO-8859-10 (latin6), UTF-8, UTF-16, UTF-16LE,\n"
      "UTF-16BE; -l lists them all.\n"
      "A character that the output cannot hold, or input that is not valid, stops\n"
      "the file with an error naming its line and column, and nothing is written.\n"
      "\n"
      "Exit status: 0 every input converted, 1 some input failed (the others were\n"
      "converted), 2 usage error.\n");
  return text;
}

std::optional<int> ParseOptions(const std::vector<std::string>& args, Options* o) {
  CLI::App app{"", kProgram};
  // Called with no argument, it removes CLI11's own help, so -h is an ordinary flag and the
  // program's own text is printed.
  app.set_help_flag();
  bool help = false, version = false;
  // Naming and jobs go to local ints and are copied into Options only when given, so Options keeps
  // them unset otherwise; CLI11 checks -n within 0..2 and -j within 1..256.
  int naming = -1;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("FILE", o->inputs);
  app.add_option("-f,--from", o->from);
  app.add_option("-t,--to", o->to);
  app.add_option("-o,--output", o->output);
  app.add_flag("-i,--in-place", o->in_place);
  app.add_option("-n,--naming", naming)->check(CLI::Range(0, 2));
  app.add_flag("-c", o->drop);
  app.add_flag("--translit", o->translit);
  app.add_flag("--window", o->window);
  app.add_flag("--letters-only", o->letters_only);
  app.add_flag("--repair", o->repair);
  app.add_flag("--force", o->force);
  int jobs = 0;
  app.add_option("-j,--jobs", jobs)->check(CLI::Range(1, 256));
  app.add_flag("--bom", o->bom);
  app.add_flag("--no-bom", o->no_bom);
  app.add_option("--eol", o->eol);
  app.add_flag("-k,--keep-date", o->keep_date);
  app.add_flag("--dry-run", o->dry_run);
  app.add_flag("-r,--recursive", o->recursive);
  // Each --include takes one pattern, so a file name after it is not swallowed as a second
  // pattern.
  app.add_option("--include", o->include)->allow_extra_args(false);
  app.add_flag("-l,--list", o->list);
  app.add_flag("--progress", o->progress);
  app.add_flag("--sync", o->sync);
  app.add_flag("-q,--quiet", o->quiet);
  app.add_flag("-v,--verbose", o->verbose);

  // args[0] is the program's name and is dropped; an empty args gives an empty list.
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (auto status = ExpandShortClusters(&rest)) return status;
  if (auto status = TakeOptionalValues(&rest, o)) return status;
  // Reversed because CLI11's vector overload of parse reads its words from the back.
  std::reverse(rest.begin(), rest.end());
  try {
    app.parse(rest);
  } catch (const CLI::ExtrasError&) {
    const auto known = KnownNames(app);
    // The reverse iterator walks the reversed words in the order typed; the first unknown dash
    // word before "--" is named.
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
      if (*it == "--") break;
      // Plain words and the lone "-" are not options.
      if (it->size() < 2 || (*it)[0] != '-') continue;
      const std::string name = it->substr(0, it->find('='));
      if (name.size() > 2 && name[1] != '-') continue;  // grouped short flags: CLI11 said which
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      const std::string guess = Suggestion(*it, known);
      return UsageError(guess.empty() ? language::TrFormat("unknown option '{0}'", {name})
                                       : language::TrFormat("unknown option '{0}'; did you mean '{1}'?", {name, guess}));
    }
    return UsageError(language::Tr("unexpected arguments"));
  } catch (const CLI::ParseError& e) {
    return UsageError(ParseErrorText(e.what()));
  }
  if (help) {
    // The help text is translated here, at print time.
    platform::WriteText(1, language::Tr(HelpText()));
    return 0;
  }
  if (version) {
    platform::WriteText(1, std::string("vesmira-convert " VESMIRA_VERSION_TEXT "\n") + KernelLine() + "\n");
    return 0;
  }
  // Derived settings are applied only after help and version have returned, and just before the
  // combination checks that depend on them.
  if (app.count("--naming") > 0) o->naming = naming;
  // The default pattern applies only when no --include was given, so giving one replaces "*.txt"
  // rather than adding to it.
  if (o->include.empty()) o->include.push_back("*.txt");
  if (app.count("--jobs") > 0) o->jobs = jobs;
  // --letters-only implies --window, so every later test of window covers both.
  if (o->letters_only) o->window = true;
  if (auto status = CheckCombinations(*o)) return status;
  return std::nullopt;
}

}  // namespace vesmira::cli
