// Files given on the command line or dropped on the window, the conversion's
// file work off the window's thread, and the output area's cut.
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/entry.h"
#include "forms_harness.h"

namespace vesmira::test {
namespace {

class GivenFilesTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Start();
    plain_ = dir_.File("laiskas.txt");
    WriteBytes(plain_, "\xC0\xE8 ok\r\n");
    marked_ = dir_.File("marked.txt");
    WriteBytes(marked_, "\xEF\xBB\xBFmarked");
    fs::create_directory(dir_.File("folder"));
  }
  // What "Open input file" shows.
  struct Shown {
    std::string input, output, path;
    bool utf8_label, convert;
    bool operator==(const Shown&) const = default;
  };
  Shown Now() const {
    return {f_->InputFileNameEdit->Text(), f_->OutputFileNameEdit->Text(), f_->InputPath(),
            f_->InputFileFormatUTF8Label->Visible(), f_->ConvertButton->Visible()};
  }
  std::string plain_, marked_;
};

TEST_F(GivenFilesTest, TheFirstFileIsTakenAsIfChosenInTheOpenDialog) {
  // The same file chosen in the dialog, for comparison.
  ChooseInput(marked_);
  const Shown chosen = Now();
  ChooseInput(plain_);
  ASSERT_NE(Now(), chosen);

  f_->OpenGivenFiles({marked_});
  EXPECT_EQ(Now(), chosen);
  EXPECT_EQ(Now().output, dir_.File("marked_out.txt"));
  EXPECT_TRUE(Now().utf8_label);
  EXPECT_TRUE(Messages().empty());

  f_->OpenGivenFiles({plain_, marked_, dir_.File("folder")});
  EXPECT_EQ(Now().path, plain_);
  EXPECT_FALSE(Now().utf8_label);
  EXPECT_TRUE(Now().convert);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{FilesGiven(3)});
}

TEST_F(GivenFilesTest, AFolderOrAMissingFileIsReportedAndChangesNothing) {
  ChooseInput(marked_);
  const Shown before = Now();
  const std::string folder = dir_.File("folder");
  const std::string missing = dir_.File("nera.txt");
  struct Row {
    std::vector<std::string> files;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {{folder}, {IsFolder(folder)}},
      {{missing}, {InputMissing(missing)}},
      {{folder, plain_},
       {IsFolder(folder), FilesGiven(2)}},
      // A name that would forge a line in the message is shown escaped.
      {{missing + "\nConversion completed"},
       {InputMissing(missing + "\\x0AConversion completed")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.files.front());
    ui_->ClearRecord();
    f_->OpenGivenFiles(r.files);
    EXPECT_EQ(Messages(), r.messages);
    EXPECT_EQ(Now(), before);
  }
}

TEST_F(GivenFilesTest, ARelativeNameIsTakenFromTheCurrentFolder) {
  const fs::path old = fs::current_path();
  fs::current_path(fs::path(plain_).parent_path());
  f_->OpenGivenFiles({"laiskas.txt"});
  fs::current_path(old);
  EXPECT_EQ(fs::path(Now().path), fs::path(plain_));
  EXPECT_EQ(fs::path(Now().output), fs::path(dir_.File("laiskas_out.txt")));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GivenFilesTest, ADropOnTheWindowOpensTheFirstFile) {
  EXPECT_TRUE(f_->AcceptFiles());
  f_->UserDropFiles({marked_, plain_});
  EXPECT_EQ(Now().path, marked_);
  EXPECT_TRUE(Now().utf8_label);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{FilesGiven(2)});
  // The About window takes none.
  EXPECT_FALSE(AbouConverterForm->AcceptFiles());
}

TEST_F(FormsTest, FilesOnTheCommandLineOpenOnceTheWindowIsShown) {
  const std::string marked_ = dir_.File("marked.txt");
  WriteBytes(marked_, "\xEF\xBB\xBFmarked");
  TConverterForm* seen = nullptr;
  bool shown = false;
  ui_->QueueEvent([&] {
    seen = ConverterForm;
    shown = ui_->Showing("ConverterForm");
    ui_->UserClose(*ConverterForm);
  });
  EXPECT_EQ(VesmiraEntry({marked_}), 0);
  ASSERT_NE(seen, nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(seen->InputFileNameEdit->Text(), marked_);
  EXPECT_TRUE(seen->InputFileFormatUTF8Label->Visible());
}

#ifndef _WIN32
// A named pipe with no writer: opening it to read would wait for ever.
TEST_F(GivenFilesTest, APipeOrADeviceIsNotProbed) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ChooseInput(marked_);
    ASSERT_TRUE(Now().utf8_label);
    ChooseInput(path);
    EXPECT_EQ(Now().input, path);
    EXPECT_EQ(Now().path, path);
    EXPECT_TRUE(Now().utf8_label);  // the state it had
    EXPECT_FALSE(Now().convert);
    ChooseInput(plain_);
    f_->OpenGivenFiles({path});
    EXPECT_EQ(Now().path, path);
    EXPECT_FALSE(Now().utf8_label);
    EXPECT_TRUE(Now().convert);
  }
  EXPECT_TRUE(Messages().empty());
}
#endif

class BackgroundRunTest : public GivenFilesTest {};

// The run's file work goes off the window's thread; the window is busy all
// the while, takes no file, and a close asked for meanwhile comes after the
// run's messages.
TEST_F(BackgroundRunTest, TheWindowIsServedWhileBusyAndClosesAfterTheRun) {
  ChooseInput(plain_);
  struct Seen {
    bool busy;
    bool closed;
  };
  std::vector<Seen> seen;
  ui_->SetOnServe([&] {
    seen.push_back({!f_->ConvertButton->Enabled() && !f_->OpenInputButton->Enabled() &&
                        !f_->OpenOutputButton->Enabled() && !f_->AboutButton->Enabled() &&
                        f_->Cursor() == widgets::TCursor::crHourGlass,
                    app_.Terminated()});
    f_->UserDropFiles({marked_});
    ui_->UserClose(*f_);
  });
  std::vector<bool> closed_at_message;
  ui_->SetOnMessage([&](const std::string&) { closed_at_message.push_back(app_.Terminated()); });
  Convert();
  ASSERT_GE(seen.size(), 2u);  // opening, converting
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.busy);
    EXPECT_FALSE(s.closed);
  }
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_EQ(closed_at_message, std::vector<bool>{false});
  EXPECT_EQ(Now().path, plain_);  // the drop was not taken
  EXPECT_EQ(ReadBytes(dir_.File("laiskas_out.txt")), "\xEF\xBB\xBF\xC4\x84\xC4\x8D ok\r\n");
  // Closed after the run: the main window's close ends the program.
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(f_->Working());
}

// What the run reads between its steps cannot be changed while it runs: a
// tick of "open after" or another charset chosen meanwhile is not taken.
TEST_F(BackgroundRunTest, ChoicesMadeDuringTheRunAreNotTaken) {
  ChooseInput(plain_);
  const std::string output = f_->OutputFileNameEdit->Text();
#if !defined(_WIN32)
  FakeOpener opener(dir_, 0);
#endif
  int serves = 0;
  ui_->SetOnServe([&] {
    ++serves;
    ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
    ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, true);
    ui_->UserSelect(*f_->OutputFileFormatComboBox, 1);
    ui_->UserSelect(*f_->InputFileFormatComboBox, 2);
    ui_->UserSelect(*f_->OutputFileComboBox, 1);
  });
  Convert();
  ASSERT_GE(serves, 2);
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
#if !defined(_WIN32)
  EXPECT_EQ(opener.Log(), "");
#endif
  EXPECT_EQ(ReadBytes(output), "\xEF\xBB\xBF\xC4\x84\xC4\x8D ok\r\n");
  EXPECT_FALSE(f_->OpenOutputFileCheckBox->IsChecked());
  EXPECT_EQ(f_->OutputFileFormatComboBox->ItemIndex(), 6);
  EXPECT_EQ(f_->Remembered().output_charset, 6);
  EXPECT_EQ(f_->Remembered().input_charset, 4);
  EXPECT_FALSE(f_->Remembered().open_after);
  EXPECT_EQ(f_->OutputFileNameEdit->Text(), output);
  // After the run every choice is the user's again.
  ui_->SetOnServe(nullptr);
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
  EXPECT_TRUE(f_->Remembered().open_after);
}

TEST_F(BackgroundRunTest, AutodetectionAnnouncesBetweenTheSteps) {
  ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, true);
  ChooseInput(plain_);
  const int before = ui_->ServeCount();
  int serves_at_announcement = -1;
  ui_->SetOnMessage([&](const std::string& m) {
    if (m.rfind("Autodetected charset: ", 0) == 0) serves_at_announcement = ui_->ServeCount() - before;
  });
  Convert();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], Completed(2));
  // Opening and detection before the announcement; reopening, converting after.
  EXPECT_EQ(serves_at_announcement, 2);
  EXPECT_GE(ui_->ServeCount() - before, 4);
}

TEST(MemoCut, NeverSplitsACharacterOrALineEnd) {
  struct Row {
    std::string bytes;
    std::size_t limit, end;
  };
  const Row rows[] = {
      {"abc", 8, 3},                          // short: all of it
      {"ab\ncd\nef", 7, 6},                   // the last line end within the limit
      {"ab\r\ncdef", 6, 4},                   // after the CR LF pair
      {"x\xC4\x84\xC4\x84\xC4\x84", 4, 3},    // one long line: back to the character's start
      {"x\xC4\x84\xC4\x84\xC4\x84", 5, 5},    // on a boundary already
      {"\xE2\x80\x9E\xE2\x80\x9C", 2, 0},     // three-byte characters
      {"\xF0\x9F\x98\x80z", 3, 0},            // four-byte character
      {"abc\r\ndef", 4, 3},                   // never between CR and LF
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(MemoCut(r.bytes, r.limit), r.end);
  }
}

TEST(MemoLines, EndsEveryLineAndCutsLongOnesAtACharacter) {
  struct Row {
    std::string text;
    std::size_t line_limit;
    std::string lines;
  };
  const Row rows[] = {
      {"", 3, ""},
      {"a\r\nb\rc\nd", 3, "a\nb\nc\nd\n"},          // every line end, the last line ended too
      {"x\n\n", 3, "x\n\n"},                         // an empty line stays
      {"abcdef\r\nghi", 3, "abc\nghi\n"},             // cut, and the next line whole
      {"abc\r\n", 3, "abc\n"},                        // at the limit: nothing cut
      {"\xC4\x84\xC4\x85\xC4\x86\n", 2, "\xC4\x84\xC4\x85\n"},  // characters, not bytes
      {"\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(MemoLines(r.text, r.line_limit), r.lines);
  }
}

// A UTF-8 output without the mark (eFormFiller naming) longer than the limit,
// on one line, with the cut falling inside a letter; the memo shows the
// line's first characters.
TEST_F(FormsTest, UnmarkedUtf8OutputLongerThanTheLimitStaysUtf8InTheMemo) {
  WriteBytes(ini_, "[Vesmira]\neFormFiller=1\n");
  Start();
  ASSERT_EQ(f_->OutputFileComboBox->ItemIndex(), 2);
  ui_->UserSelect(*f_->InputFileFormatComboBox, 4);
  // "x" then "Ą" (Windows-1257 0xC0) over and over: two bytes each in UTF-8,
  // so the limit falls inside one.
  const std::size_t letters = TConverterForm::kMemoLimit / 2 + 1000;
  const std::string input = dir_.File("ilgas.txt");
  WriteBytes(input, "x" + std::string(letters, '\xC0'));
  ChooseInput(input);
  Convert();
  ASSERT_EQ(Messages(), std::vector<std::string>{Completed(letters)});
  const auto& memo = f_->OutputMemo->Lines();
  ASSERT_EQ(memo.Count(), 1);
  const std::string& shown = memo[0];
  EXPECT_EQ(shown.size(), 1 + 2 * (TConverterForm::kMemoLineLimit - 1));
  EXPECT_EQ(shown.substr(0, 5), "x\xC4\x84\xC4\x84");
  EXPECT_EQ(shown.substr(shown.size() - 2), "\xC4\x84");
  EXPECT_EQ(shown.find("\xC3"), std::string::npos) << "shown as Latin-1";
}

}  // namespace
}  // namespace vesmira::test
