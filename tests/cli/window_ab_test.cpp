// A/B: the window's conversion (the real form on the headless back end) and
// `vesmira-convert --window` with the same file and settings write the same
// bytes and report the same words and counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "conversion/charsets/catalogue.h"
#include "tests/forms/forms_harness.h"

extern char** environ;

namespace vesmira::test {
namespace {

struct CliRun {
  int status = -1;
  std::vector<std::string> reports;  // standard error lines without the name
};

CliRun RunConverter(std::vector<std::string> args, const std::string& err_path) {
  args.insert(args.begin(), VESMIRA_CONVERT);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  CliRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream err(ReadBytes(err_path));
  for (std::string line; std::getline(err, line);) {
    const auto cut = line.find("': ");
    run.reports.push_back(cut == std::string::npos ? line : line.substr(cut + 3));
  }
  return run;
}

// Every byte value, then a few words in each row's letters, and the marks
// and frames of everyday documents in Windows-1257 and CP775.
std::string Sample() {
  std::string s;
  for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
  s += "\r\n\x84Labas\x93 \x96 5 \x80\xA0\xB0 \xDA\xC4\xBF\xB3";
  for (int row = 1; row < kInputCharsetCount; ++row) {
    s += "\r\nLabas ";
    for (int c = 0; c < kLetterCount; c += 3) s += static_cast<char>(LetterCode(row, c));
  }
  return s + "\n";
}

class WindowAgainstConverter : public FormsTest {};

// The window's message boxes, line by line, as the converter reports them.
std::vector<std::string> Lines(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const auto& m : messages) {
    std::istringstream in(m);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

TEST_F(WindowAgainstConverter, SameBytesAndSameReports) {
  // The e-form filler's settings offer the third naming rule too.
  WriteBytes(ini_, "[Vesmira]\neFormFiller=1\n");
  Start();
  const std::string window_input = dir_.File("laiskas.txt");
  fs::create_directory(dir_.File("cli"));
  const std::string cli_input = dir_.File("cli/laiskas.txt");
  const std::string sample = Sample();
  WriteBytes(window_input, sample);
  WriteBytes(cli_input, sample);
  int compared = 0;
  for (int naming = 0; naming < 3; ++naming) {
    for (int from = 0; from < kInputCharsetCount; ++from) {
      for (int to = 0; to < kCharsetCount; ++to) {
        for (const bool autodetect : {false, true}) {
          if (autodetect && to != 6 && to != from) continue;  // detection is the same for every output
          ui_->UserSelect(*f_->OutputFileComboBox, naming);
          ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, autodetect);
          ui_->UserSelect(*f_->InputFileFormatComboBox, from);
          ui_->UserSelect(*f_->OutputFileFormatComboBox, to);
          ChooseInput(window_input);
          ui_->ClearRecord();
          Convert();
          const std::vector<std::string> window_reports = Lines(Messages());
          const std::string window_output = f_->OutputFileNameEdit->Text();
          ASSERT_TRUE(fs::exists(window_output)) << window_output;
          const std::string window_bytes = ReadBytes(window_output);

          std::vector<std::string> args{"--window", "-v", "-n", std::to_string(naming), "-t", std::to_string(to)};
          if (!autodetect) args.insert(args.end(), {"-f", std::to_string(from)});
          args.push_back(cli_input);
          const CliRun cli = RunConverter(args, dir_.File("stderr"));
          const std::string cli_output = dir_.File("cli/" + fs::path(window_output).filename().string());
          const std::string where = "rule " + std::to_string(naming) + ", " + std::to_string(from) + " -> " +
                                    std::to_string(to) + (autodetect ? ", detected" : "");
          EXPECT_EQ(cli.status, 0) << where;
          EXPECT_EQ(ReadBytes(cli_output), window_bytes) << where;
          EXPECT_EQ(cli.reports, window_reports) << where;
          fs::remove(window_output);
          fs::remove(cli_output);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 120);
}

}  // namespace
}  // namespace vesmira::test
