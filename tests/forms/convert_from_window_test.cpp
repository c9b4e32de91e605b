// Conversions from the main window on real files: the report, the memo, the
// busy state, failures, autodetection, opening the output afterwards.
#include <algorithm>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "forms_harness.h"

namespace vesmira::test {
namespace {

using widgets::TCursor;

class ConvertFromWindowTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Start();
    input_ = dir_.File("laiskas.txt");
    // "Ąč ok" in Windows-1257, with CR LF.
    WriteBytes(input_, "\xC0\xE8 ok\r\n");
  }
  // The busy switches, in order, as the peer saw them.
  std::vector<std::string> BusyChanges() const {
    std::vector<std::string> out;
    for (const auto& c : ui_->Changes())
      if (c.ends_with(":Enabled") || c.ends_with(":FormCursor")) out.push_back(c);
    return out;
  }
  void ExpectIdle() {
    for (widgets::TControl* b : std::initializer_list<widgets::TControl*>{
             f_->ConvertButton, f_->OpenInputButton, f_->OpenOutputButton, f_->AboutButton,
             f_->InputFileAutodetectCheckBox, f_->InputFileFormatComboBox, f_->OutputFileNameEdit,
             f_->OutputFileFormatComboBox, f_->OutputFileComboBox, f_->OpenOutputFileCheckBox}) {
      EXPECT_TRUE(b->Enabled()) << b->Name();
      EXPECT_TRUE(MirrorOf(b->Name()).enabled) << b->Name();
    }
    EXPECT_EQ(f_->Cursor(), TCursor::crDefault);
  }
  std::string input_;
};

TEST_F(ConvertFromWindowTest, ToUtf8WithReportMemoAndBusyState) {
  ChooseInput(input_);
  const std::string output = dir_.File("laiskas_out.txt");
  ASSERT_EQ(f_->OutputFileNameEdit->Text(), output);
  ui_->ClearRecord();
  bool idle_at_report = false;
  ui_->SetOnMessage([&](const std::string&) {
    idle_at_report = f_->ConvertButton->Enabled() && f_->AboutButton->Enabled() &&
                     f_->Cursor() == TCursor::crDefault;
  });
  Convert();
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_TRUE(idle_at_report);
  EXPECT_EQ(ReadBytes(output), "\xEF\xBB\xBF\xC4\x84\xC4\x8D ok\r\n");
  EXPECT_EQ(f_->OutputMemo->Lines().Lines(), std::vector<std::string>{"\xC4\x84\xC4\x8D ok"});
  EXPECT_EQ(MirrorOf("OutputMemo").lines, f_->OutputMemo->Lines().Lines());
  // The four buttons and the cursor as ever, then the values the run reads.
  const std::vector<std::string> off_then_on{
      "ConverterForm.ConvertButton:Enabled",  "ConverterForm.OpenInputButton:Enabled",
      "ConverterForm.OpenOutputButton:Enabled", "ConverterForm.AboutButton:Enabled",
      "ConverterForm:FormCursor",
      "ConverterForm.InputFileAutodetectCheckBox:Enabled", "ConverterForm.InputFileFormatComboBox:Enabled",
      "ConverterForm.OutputFileNameEdit:Enabled", "ConverterForm.OutputFileFormatComboBox:Enabled",
      "ConverterForm.OutputFileComboBox:Enabled", "ConverterForm.OpenOutputFileCheckBox:Enabled"};
  std::vector<std::string> twice = off_then_on;
  twice.insert(twice.end(), off_then_on.begin(), off_then_on.end());
  EXPECT_EQ(BusyChanges(), twice);
  using Entry = std::pair<std::string, TCursor>;
  EXPECT_EQ(ui_->CursorHistory(), (std::vector<Entry>{{"ConverterForm", TCursor::crHourGlass},
                                                      {"ConverterForm", TCursor::crDefault}}));
  ExpectIdle();
}

// A file that is Unicode only past the probe is refused by Convert itself:
// an error, and nothing written.
TEST_F(ConvertFromWindowTest, UnicodePastTheProbeIsRefusedByConvert) {
  const std::string late = dir_.File("late.txt");
  WriteBytes(late, std::string(TConverterForm::kUnicodeProbeSize, 'a') + "\xC4\x8D\n");
  ChooseInput(late);
  ASSERT_TRUE(f_->ConvertButton->Visible());
  for (const bool autodetect : {false, true}) {
    ui_->ClearRecord();
    ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, autodetect);
    Convert();
    EXPECT_EQ(Messages(), std::vector<std::string>{kUtf8InputError});
    EXPECT_FALSE(fs::exists(f_->OutputFileNameEdit->Text()));
    ExpectIdle();
  }
}

TEST_F(ConvertFromWindowTest, ToAnEightBitCharsetLeavesTheMemo) {
  ui_->UserSetText(*f_->OutputMemo, "typed by the user");
  ui_->UserSelect(*f_->OutputFileFormatComboBox, kAscii);
  ChooseInput(input_);
  Convert();
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_EQ(ReadBytes(dir_.File("laiskas_out.txt")), "Ac ok\r\n");
  EXPECT_EQ(f_->OutputMemo->Lines().Lines(), std::vector<std::string>{"typed by the user"});
  // Between two 8-bit charsets each letter code is mapped by its column.
  ui_->UserSelect(*f_->OutputFileFormatComboBox, 1);
  Convert();
  const std::string expected{static_cast<char>(LetterCode(1, 0)), static_cast<char>(LetterCode(1, 10))};
  EXPECT_EQ(ReadBytes(dir_.File("laiskas_out.txt")), expected + " ok\r\n");
}

TEST_F(ConvertFromWindowTest, FailuresAreReportedAndTheWindowStaysUsable) {
  // Nothing chosen yet.
  Convert();
  EXPECT_EQ(Messages(), std::vector<std::string>{kOpenInputError});
  ExpectIdle();

  // An output folder that does not exist.
  ChooseInput(input_);
  ui_->UserSetText(*f_->OutputFileNameEdit, dir_.File("no/such/folder/out.txt"));
  Convert();
  EXPECT_EQ(Messages().back(), kWriteOutputError);
  // An empty output name.
  ui_->UserSetText(*f_->OutputFileNameEdit, "");
  Convert();
  EXPECT_EQ(Messages().back(), kWriteOutputError);
  ExpectIdle();

  // A folder chosen as input.
  fs::create_directory(dir_.File("folder"));
  ChooseInput(dir_.File("folder"));
  ui_->UserSetText(*f_->OutputFileNameEdit, dir_.File("out.txt"));
  Convert();
  EXPECT_EQ(Messages().back(), kOpenInputError);
  EXPECT_FALSE(fs::exists(dir_.File("out.txt")));
  ChooseInput(input_);

  // The input vanishes between choosing and converting.
  ui_->UserSetText(*f_->OutputFileNameEdit, dir_.File("out.txt"));
  fs::remove(input_);
  Convert();
  EXPECT_EQ(Messages().back(), kOpenInputError);
  EXPECT_FALSE(fs::exists(dir_.File("out.txt")));
  EXPECT_EQ(Messages().size(), 5u);
  ExpectIdle();
}

TEST_F(ConvertFromWindowTest, ConvertsTheChosenFileNotTheTypedName) {
  ChooseInput(input_);
  const std::string other = dir_.File("other.txt");
  WriteBytes(other, "\xC0\xC0\xC0");
  ui_->UserSetText(*f_->InputFileNameEdit, other);
  // The box takes no typing: it still names the file that is converted.
  EXPECT_EQ(f_->InputFileNameEdit->Text(), input_);
  EXPECT_EQ(MirrorOf("InputFileNameEdit").text, input_);
  Convert();
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_EQ(ReadBytes(dir_.File("laiskas_out.txt")), "\xEF\xBB\xBF\xC4\x84\xC4\x8D ok\r\n");
}

TEST_F(ConvertFromWindowTest, AutodetectSelectsAnnouncesAndRemembers) {
  // A sentence in Windows-1257 that the statistics recognise.
  WriteBytes(input_, "\xC0\xFE\xF0uolas \xE8iulba, \xF0iandien \xEBjo \xE1 \xFBk\xE1. \xC0\xE8i\xFB\r\n");
  ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, true);
  ui_->UserSelect(*f_->InputFileFormatComboBox, 0);
  ChooseInput(input_);
  Convert();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], Autodetected(kWindows1257Item));
  EXPECT_EQ(Messages()[1], Completed(12));
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
  EXPECT_EQ(MirrorOf("InputFileFormatComboBox").item_index, 4);
  EXPECT_EQ(f_->Remembered().input_charset, 4);
  ui_->UserClose(*f_);
  EXPECT_EQ(IniValue(ini_, "input_charset_select"), std::nullopt) << "4 is the default";
  EXPECT_EQ(IniValue(ini_, "input_file_autodetect_charset_select"), "1");
}

#ifndef _WIN32  // the desktop's opener is replaced through PATH
TEST_F(ConvertFromWindowTest, OpensTheOutputAfterwardsWhenAsked) {
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
  ChooseInput(input_);
  {
    FakeOpener opener(dir_, 0);
    Convert();
    EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
    // One argument: the output as a file URL.
    EXPECT_EQ(opener.Log(), "1\nfile://" + dir_.File("laiskas_out.txt") + "\n");
  }
  for (std::optional<int> opener_result : {std::optional<int>(4), std::optional<int>()}) {
    ui_->ClearRecord();
    FakeOpener opener(dir_, opener_result);
    Convert();
    EXPECT_EQ(Messages(), (std::vector<std::string>{Completed(2), kOpenOutputError}));
  }
}

// A relative output name that looks like a web address is a file here, and
// the opener is told so.
TEST_F(ConvertFromWindowTest, ARelativeOutputThatLooksLikeAWebAddressOpensAsAFile) {
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
  ChooseInput(input_);
  fs::create_directories(dir_.File("http:/example.com"));
  const fs::path old = fs::current_path();
  fs::current_path(dir_.File(""));
  ui_->UserSetText(*f_->OutputFileNameEdit, "http://example.com/x.txt");
  {
    FakeOpener opener(dir_, 0);
    Convert();
    EXPECT_EQ(opener.Log(), "1\nfile://" + fs::current_path().string() + "/http%3A//example.com/x.txt\n");
  }
  fs::current_path(old);
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_EQ(ReadBytes(dir_.File("http:/example.com/x.txt")), "\xEF\xBB\xBF\xC4\x84\xC4\x8D ok\r\n");
}

#endif

// In eFormFiller mode (rule 2, UTF-8) the output has no byte-order mark.
TEST_F(FormsTest, EFormFillerNamingWritesNoMark) {
  WriteBytes(ini_, "[Vesmira]\neFormFiller=1\n");
  Start();
  const std::string input = dir_.File("forma.txt");
  WriteBytes(input, "\xC0\xE8 ok\r\n");
  ui_->UserSelect(*f_->InputFileFormatComboBox, kWindows1257);
  ChooseInput(input);
  EXPECT_EQ(f_->OutputFileNameEdit->Text(), dir_.File("forma.ffdata"));
  ui_->UserClick(*f_->ConvertButton);
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(2)});
  EXPECT_EQ(ReadBytes(dir_.File("forma.ffdata")), "\xC4\x84\xC4\x8D ok\r\n");
}

TEST_F(ConvertFromWindowTest, LargeOutputShowsItsBeginningInTheMemo) {
  // Lines of 64 bytes, past the memo's limit.
  std::string line(62, 'a');
  line[0] = '\xC0';
  line += "\r\n";
  std::string big;
  while (big.size() <= TConverterForm::kMemoLimit + (1u << 20)) big += line;
  WriteBytes(input_, big);
  ChooseInput(input_);
  Convert();
  const std::size_t lines = big.size() / line.size();
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(lines)});
  // The file is whole; the memo shows whole lines from its start.
  EXPECT_EQ(fs::file_size(dir_.File("laiskas_out.txt")), 3 + big.size() + lines);
  const auto& memo = f_->OutputMemo->Lines();
  ASSERT_GT(memo.Count(), 1000);
  EXPECT_LT(static_cast<std::size_t>(memo.Count()), lines);
  EXPECT_EQ(memo[0], "\xC4\x84" + std::string(61, 'a'));
  EXPECT_EQ(memo[memo.Count() - 1], memo[0]);
}

// The memo fills from the window's loop after the report: the report comes
// as soon as the file is written, the user is served between the parts, and
// a fill still under way gives way to the next conversion's or stops at close.
TEST_F(ConvertFromWindowTest, TheMemoFillsInPartsAfterTheReport) {
  auto write_lines = [](const std::string& path, char letter, std::size_t bytes) {
    std::string line(62, letter);
    line[0] = '\xC0';
    line += "\r\n";
    std::string all;
    while (all.size() < bytes) all += line;
    WriteBytes(path, all);
    return all.size() / line.size();
  };
  const std::size_t lines = write_lines(input_, 'a', 1u << 20);
  int shown_at_report = -1;
  ui_->SetOnMessage([&](const std::string&) { shown_at_report = f_->OutputMemo->Lines().Count(); });
  ChooseInput(input_);
  ui_->UserClick(*f_->ConvertButton);
  EXPECT_EQ(Messages(), std::vector<std::string>{Completed(lines)});
  EXPECT_EQ(shown_at_report, 0);
  EXPECT_TRUE(f_->FillingMemo());
  // The loop's turns, with the user acting between each two.
  std::vector<int> seen_by_user;
  for (int i = 0; i < 3; ++i) ui_->QueueEvent([&] { seen_by_user.push_back(f_->OutputMemo->Lines().Count()); });
  app_.Run();
  ASSERT_EQ(seen_by_user.size(), 3u);
  EXPECT_GT(seen_by_user[0], 0);
  EXPECT_LT(seen_by_user[0], seen_by_user[1]);
  EXPECT_LT(seen_by_user[1], seen_by_user[2]);
  EXPECT_FALSE(f_->FillingMemo());
  const auto& memo = f_->OutputMemo->Lines();
  EXPECT_EQ(static_cast<std::size_t>(memo.Count()), lines);
  EXPECT_EQ(memo[0], "\xC4\x84" + std::string(61, 'a'));
  EXPECT_EQ(MirrorOf("OutputMemo").lines, memo.Lines());

  // A second conversion while the first one's memo still fills: only the
  // second file is shown.
  ui_->UserClick(*f_->ConvertButton);
  EXPECT_TRUE(f_->FillingMemo());
  const std::string other = dir_.File("kitas.txt");
  const std::size_t other_lines = write_lines(other, 'b', 256u << 10);
  ChooseInput(other);
  Convert();
  EXPECT_FALSE(f_->FillingMemo());
  ASSERT_EQ(static_cast<std::size_t>(memo.Count()), other_lines);
  EXPECT_EQ(memo[0], "\xC4\x84" + std::string(61, 'b'));
  EXPECT_EQ(memo[memo.Count() - 1], memo[0]);
  EXPECT_EQ(MirrorOf("OutputMemo").lines, memo.Lines());

  // Closed while filling: the fill stops there.
  ChooseInput(input_);
  ui_->UserClick(*f_->ConvertButton);
  ui_->UserClose(*f_);
  EXPECT_FALSE(f_->FillingMemo());
  ui_->RunPosted();
  EXPECT_EQ(f_->OutputMemo->Lines().Count(), 0);
}

// A window that goes while its memo fills: the parts still queued in the loop
// touch nothing of it (the sanitizer build would see it).
TEST_F(ConvertFromWindowTest, AWindowDestroyedWhileItsMemoFillsIsLeftAlone) {
  std::string text;
  while (text.size() < (1u << 20)) text += "eilut\xC4\x97\r\n";
  const std::string output = dir_.File("isvestis.txt");
  WriteBytes(output, text);
  auto form = std::make_unique<TConverterForm>(&app_);
  form->ReloadMemo(output);
  EXPECT_TRUE(form->FillingMemo());
  ui_->QueueEvent([&] { form.reset(); });
  ui_->QueueEvent([] {});
  app_.Run();
  EXPECT_EQ(form, nullptr);
  EXPECT_TRUE(ui_->RanDry());
  // This window's memo was not filled by the other's parts.
  EXPECT_EQ(f_->OutputMemo->Lines().Count(), 0);
}

}  // namespace
}  // namespace vesmira::test
