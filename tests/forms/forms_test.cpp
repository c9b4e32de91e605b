// The main window on the headless back end: construction from the settings
// file, the storing handlers, the output naming, the UTF-8 probe and
// conversions from the window on real files.
#include <algorithm>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "forms_harness.h"
#include "resources/forms.h"

namespace vesmira::test {
namespace {

using widgets::TCursor;

const std::vector<std::string> kInputItems{"ASCII", "772/774/775", "770 (IBM Baltic)", "771/773/KBL",
                                           "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13",
                                           "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10"};
const std::string kRule0 = "filename + _out + original file extention";
const std::string kRule1 = "filename + _out.txt";
const std::string kRule2 = "filename + .ffdata (ABBYY eFormFiller format)";

std::vector<std::string> OutputItems() {
  auto items = kInputItems;
  items.push_back("UTF-8");
  return items;
}

TEST_F(FormsTest, StartsWithDefaultsWithoutASettingsFile) {
  Start();
  EXPECT_EQ(f_->Caption(), "Vesmira");
  EXPECT_EQ(f_->ClientWidth(), 640);
  EXPECT_EQ(f_->ClientHeight(), 480);
  EXPECT_EQ(f_->Position(), widgets::TFormPosition::poScreenCenter);
  EXPECT_EQ(f_->InputFileFormatComboBox->Items().Lines(), kInputItems);
  EXPECT_EQ(f_->OutputFileFormatComboBox->Items().Lines(), OutputItems());
  EXPECT_EQ(f_->OutputFileComboBox->Items().Lines(), (std::vector<std::string>{kRule0, kRule1}));
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
  EXPECT_EQ(f_->OutputFileFormatComboBox->ItemIndex(), 6);
  EXPECT_EQ(f_->OutputFileComboBox->ItemIndex(), 0);
  EXPECT_FALSE(f_->OpenOutputFileCheckBox->IsChecked());
  EXPECT_FALSE(f_->InputFileAutodetectCheckBox->IsChecked());
  EXPECT_EQ(f_->InputFileNameEdit->Text(), "");
  EXPECT_EQ(f_->OutputFileNameEdit->Text(), "");
  EXPECT_EQ(f_->OutputMemo->Lines().Count(), 0);
  EXPECT_FALSE(f_->InputFileFormatUTF8Label->Visible());
  EXPECT_TRUE(f_->ConvertButton->Visible());
  // The peer shows the same.
  EXPECT_EQ(MirrorOf("InputFileFormatComboBox").item_index, 4);
  EXPECT_EQ(MirrorOf("OutputFileFormatComboBox").items, OutputItems());
  EXPECT_FALSE(MirrorOf("InputFileFormatUTF8Label").visible);
  // The main window is shown, the About window is not.
  EXPECT_EQ(ui_->ShowCount("ConverterForm"), 1);
  EXPECT_EQ(ui_->ShowCount("AbouConverterForm"), 0);
  EXPECT_EQ(app_.MainForm(), f_);
  EXPECT_TRUE(Messages().empty());

  // Closing without a change writes no file.
  ui_->UserClose(*f_);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(fs::exists(ini_));
}

TEST_F(FormsTest, StartsWithTheRememberedChoices) {
  WriteBytes(ini_,
             "[Vesmira]\r\ninput_charset_select=1\r\noutput_charset_select=0\r\n"
             "autofilenaming_charset_select=1\r\nopen_file_after_conversion_select=2\r\n"
             "input_file_autodetect_charset_select=1\r\n");
  Start();
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 1);
  EXPECT_EQ(f_->OutputFileFormatComboBox->ItemIndex(), 0);
  EXPECT_EQ(f_->OutputFileComboBox->ItemIndex(), 1);
  EXPECT_TRUE(f_->OpenOutputFileCheckBox->IsChecked());
  EXPECT_TRUE(f_->InputFileAutodetectCheckBox->IsChecked());
  EXPECT_TRUE(MirrorOf("InputFileAutodetectCheckBox").checked);
  EXPECT_EQ(f_->OutputFileComboBox->Items().Count(), 2);
  const Settings& r = f_->Remembered();
  EXPECT_EQ(r.input_charset, 1);
  EXPECT_EQ(r.output_charset, 0);
  EXPECT_EQ(r.naming_mode, 1);
  EXPECT_TRUE(r.open_after);
  EXPECT_TRUE(r.autodetect);
  // Nothing changed: the file is left as it was, "2" included.
  const auto before = ReadBytes(ini_);
  ui_->UserClose(*f_);
  EXPECT_EQ(ReadBytes(ini_), before);
}

TEST_F(FormsTest, OutOfRangeValuesFallBackToTheDefaults) {
  WriteBytes(ini_, "[Vesmira]\ninput_charset_select=9\noutput_charset_select=-1\nautofilenaming_charset_select=2\n");
  Start();
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
  EXPECT_EQ(f_->OutputFileFormatComboBox->ItemIndex(), 6);
  EXPECT_EQ(f_->OutputFileComboBox->ItemIndex(), 0);
}

TEST_F(FormsTest, EFormFillerModePresetsTheListsAndSavesThem) {
  WriteBytes(ini_, "[Vesmira]\neFormFiller=1\n");
  Start();
  EXPECT_EQ(f_->InputFileFormatComboBox->Selected(), "771/773/KBL");
  EXPECT_EQ(f_->OutputFileFormatComboBox->Selected(), "UTF-8");
  EXPECT_EQ(f_->OutputFileComboBox->Items().Lines(), (std::vector<std::string>{kRule0, kRule1, kRule2}));
  EXPECT_EQ(f_->OutputFileComboBox->Selected(), kRule2);
  EXPECT_EQ(f_->Remembered().input_charset, 3);
  EXPECT_EQ(f_->Remembered().naming_mode, 2);

  // The save dialog offers ffdata first.
  ui_->UserClick(*f_->OpenOutputButton);
  ASSERT_EQ(ui_->Dialogs().size(), 1u);
  EXPECT_EQ(ui_->Dialogs()[0].filter, "ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt");
  EXPECT_EQ(ui_->Dialogs()[0].filter_index, 1);

  ui_->UserClose(*f_);
  EXPECT_EQ(IniValue(ini_, "input_charset_select"), "3");
  EXPECT_EQ(IniValue(ini_, "autofilenaming_charset_select"), "2");
  EXPECT_EQ(IniValue(ini_, "output_charset_select"), std::nullopt) << "6 is the default";
  EXPECT_EQ(IniValue(ini_, "eFormFiller"), "1");
}

TEST_F(FormsTest, EFormFillerOffForAnyOtherValue) {
  WriteBytes(ini_, "[Vesmira]\neFormFiller=2\n");
  Start();
  EXPECT_EQ(f_->OutputFileComboBox->Items().Count(), 2);
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
}

// Each storing handler changes its remembered value and nothing else; the
// file is written only at close.
TEST_F(FormsTest, StoringHandlersRememberAndSaveAtClose) {
  Start();
  ui_->UserSetText(*f_->InputFileNameEdit, "/data/typed.txt");
  ui_->UserSetText(*f_->OutputFileNameEdit, "/data/kept.txt");
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool(const Settings&)> stored;
  } cases[] = {
      {"input charset", [&] { ui_->UserSelect(*f_->InputFileFormatComboBox, 2); },
       [](const Settings& s) { return s.input_charset == 2; }},
      {"output charset", [&] { ui_->UserSelect(*f_->OutputFileFormatComboBox, 0); },
       [](const Settings& s) { return s.output_charset == 0; }},
      {"open after", [&] { ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true); },
       [](const Settings& s) { return s.open_after; }},
      {"autodetect", [&] { ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, true); },
       [](const Settings& s) { return s.autodetect; }},
  };
  for (const Case& c : cases) {
    const Settings before = f_->Remembered();
    c.act();
    EXPECT_TRUE(c.stored(f_->Remembered())) << c.what;
    EXPECT_FALSE(c.stored(before)) << c.what;
    EXPECT_EQ(f_->OutputFileNameEdit->Text(), "/data/kept.txt") << c.what << " renamed the output";
    EXPECT_FALSE(fs::exists(ini_)) << c.what << " wrote the file early";
  }
  // Back and forth again: only the last state counts.
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, false);
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
  EXPECT_TRUE(Messages().empty());
  ui_->UserClose(*f_);
  EXPECT_EQ(IniValue(ini_, "input_charset_select"), "2");
  EXPECT_EQ(IniValue(ini_, "output_charset_select"), "0");
  EXPECT_EQ(IniValue(ini_, "autofilenaming_charset_select"), std::nullopt);
  EXPECT_EQ(IniValue(ini_, "open_file_after_conversion_select"), "1");
  EXPECT_EQ(IniValue(ini_, "input_file_autodetect_charset_select"), "1");
}

TEST_F(FormsTest, NamingFollowsTheRuleListAndTheOpenDialog) {
  Start();
  auto& rules = *f_->OutputFileComboBox;
  auto& out = *f_->OutputFileNameEdit;
  // With an empty input box any rule empties the output box.
  ui_->UserSetText(out, "/x/hand.txt");
  ui_->UserSelect(rules, 1);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(f_->Remembered().naming_mode, 1);

  // The input box takes no typing: a name there is the one Convert reads.
  ui_->UserSetText(*f_->InputFileNameEdit, "/data/typed.doc");
  EXPECT_EQ(f_->InputFileNameEdit->Text(), "");
  EXPECT_EQ(MirrorOf("InputFileNameEdit").text, "");
  ui_->UserSelect(rules, 0);
  EXPECT_EQ(out.Text(), "");

  // A name put there by the program is the base of the next automatic name.
  f_->InputFileNameEdit->SetText("/data/letter.doc");
  EXPECT_EQ(out.Text(), "") << "a new input name renames nothing by itself";
  ui_->UserSelect(rules, 1);
  ui_->UserSelect(rules, 0);
  EXPECT_EQ(out.Text(), "/data/letter_out.doc");
  EXPECT_EQ(MirrorOf("OutputFileNameEdit").text, "/data/letter_out.doc");
  ui_->UserSelect(rules, 1);
  EXPECT_EQ(out.Text(), "/data/letter_out.txt");
  EXPECT_EQ(f_->Remembered().naming_mode, 1);
  // Selecting the selected rule again is no change: the name stays.
  ui_->UserSetText(out, "/x/hand.txt");
  ui_->UserSelect(rules, 1);
  EXPECT_EQ(out.Text(), "/x/hand.txt");

  // A file confirmed in the open dialog: named by the selected rule.
  const std::string input = dir_.File("a.b.c");
  WriteBytes(input, "text");
  ui_->UserSelect(rules, 0);
  ChooseInput(input);
  EXPECT_EQ(f_->InputFileNameEdit->Text(), input);
  EXPECT_EQ(out.Text(), dir_.File("a.b_out.c"));
  ASSERT_EQ(ui_->Dialogs().size(), 1u);
  EXPECT_EQ(ui_->Dialogs()[0].kind, widgets::FileDialogRequest::Kind::Open);
  EXPECT_EQ(ui_->Dialogs()[0].filter, "All files (*.*)|*.*|Text files (*.txt)|*.txt");

  // The save dialog sets the name and leaves the rule; a rule change replaces it.
  ui_->QueueSaveAnswer("/elsewhere/chosen.dat");
  ui_->UserClick(*f_->OpenOutputButton);
  EXPECT_EQ(out.Text(), "/elsewhere/chosen.dat");
  EXPECT_EQ(ui_->Dialogs().back().filter, "Text files (*.txt)|*.txt");
  EXPECT_EQ(rules.ItemIndex(), 0);
  EXPECT_EQ(f_->Remembered().naming_mode, 0);
  ui_->QueueSaveAnswer(std::nullopt);
  ui_->UserClick(*f_->OpenOutputButton);
  EXPECT_EQ(out.Text(), "/elsewhere/chosen.dat") << "a cancelled save dialog changes nothing";
  ui_->UserSelect(rules, 1);
  EXPECT_EQ(out.Text(), dir_.File("a.b_out.txt"));
}

TEST_F(FormsTest, CancelledOpenDialogChangesNothing) {
  Start();
  const std::string utf8 = dir_.File("bom.txt");
  WriteBytes(utf8, "\xEF\xBB\xBFtext");
  ChooseInput(utf8);
  ui_->UserSetText(*f_->OutputFileNameEdit, "/x/hand.txt");
  ChooseInput(std::nullopt);
  EXPECT_EQ(f_->InputFileNameEdit->Text(), utf8);
  EXPECT_EQ(f_->OutputFileNameEdit->Text(), "/x/hand.txt");
  EXPECT_EQ(f_->InputPath(), utf8);
  EXPECT_TRUE(f_->InputFileFormatUTF8Label->Visible());
  EXPECT_FALSE(f_->ConvertButton->Visible());
}

// The start of the chosen file decides the red notice and "Convert": the
// UTF-8 mark, UTF-8 without it (valid, with a multi-byte character) and the
// UTF-16 marks are Unicode text, which is not converted again.
TEST_F(FormsTest, UnicodeProbe) {
  Start();
  const std::string plain = dir_.File("plain.txt"), marked = dir_.File("marked.txt");
  WriteBytes(plain, "plain");
  WriteBytes(marked, "\xEF\xBB\xBFmarked");
  const char* utf8 = kUtf8Notice;
  const char* utf16 = kUtf16Notice;
  const std::size_t probe = TConverterForm::kUnicodeProbeSize;
  struct Case {
    const char* what;
    std::string bytes;
    const char* notice;  // null: no notice, "Convert" shown
  } cases[] = {
      {"mark and text", "\xEF\xBB\xBF" "abc", utf8},
      {"the mark alone", "\xEF\xBB\xBF", utf8},
      {"two bytes of it", "\xEF\xBB", nullptr},
      {"EF BB 00", std::string("\xEF\xBB\x00", 3), nullptr},
      {"reversed", "\xBF\xBB\xEF", nullptr},
      {"empty", "", nullptr},
      {"one byte", "\xEF", nullptr},
      {"plain text", "Labas", nullptr},
      {"UTF-8 without the mark", "A\xC4\x8Di\xC5\xAB \xE2\x80\x9E" "b\xC5\xABtent\xC5\xB3\xE2\x80\x9C", utf8},
      {"UTF-16LE", std::string("\xFF\xFEL\0" "a\0", 6), utf16},
      {"UTF-16BE", std::string("\xFE\xFF\0L\0" "a", 6), utf16},
      {"Windows-1257", "A\xE8i\xFB \x84" "b\xFBtent\xF8\x93", nullptr},
      {"UTF-8, then a byte that is not", "\xC4\x8D\xE8", nullptr},
      {"a character cut where the probe ends", "\xC4\x8D" + std::string(probe - 3, 'a') + "\xE2\x80\x9E", utf8},
      {"UTF-8 only past the probe", std::string(probe, 'a') + "\xC4\x8D", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const bool unicode = c.notice != nullptr;
    // Start from the other state, so the probe must change it.
    ChooseInput(unicode ? plain : marked);
    ASSERT_EQ(f_->ConvertButton->Visible(), unicode) << c.what;
    const std::string path = dir_.File("case" + std::to_string(n++) + ".txt");
    WriteBytes(path, c.bytes);
    ChooseInput(path);
    EXPECT_EQ(f_->InputFileFormatUTF8Label->Visible(), unicode) << c.what;
    EXPECT_EQ(f_->ConvertButton->Visible(), !unicode) << c.what;
    EXPECT_EQ(MirrorOf("InputFileFormatUTF8Label").visible, unicode) << c.what;
    EXPECT_EQ(MirrorOf("ConvertButton").visible, !unicode) << c.what;
    if (unicode) {
      EXPECT_EQ(MirrorOf("InputFileFormatUTF8Label").text, c.notice) << c.what;
    }
    EXPECT_EQ(f_->InputPath(), path) << c.what;
    if (unicode) {
      // While "Convert" is hidden no conversion can start.
      Convert();
      EXPECT_TRUE(Messages().empty()) << c.what;
    }
  }
  EXPECT_TRUE(Messages().empty());
}

// A name that cannot be probed takes effect in the boxes and as the input
// path, and leaves the notice and "Convert" as they were.
TEST_F(FormsTest, UnprobeableChoiceKeepsTheState) {
  Start();
  const std::string marked = dir_.File("marked.txt");
  WriteBytes(marked, "\xEF\xBB\xBFmarked");
  fs::create_directory(dir_.File("folder"));
  for (const std::string& path : {dir_.File("missing.txt"), dir_.File("folder")}) {
    ChooseInput(marked);
    ASSERT_FALSE(f_->ConvertButton->Visible());
    ChooseInput(path);
    EXPECT_EQ(f_->InputFileNameEdit->Text(), path);
    EXPECT_EQ(f_->InputPath(), path);
    EXPECT_FALSE(f_->OutputFileNameEdit->Text().empty());
    EXPECT_TRUE(f_->InputFileFormatUTF8Label->Visible()) << path;
    EXPECT_FALSE(f_->ConvertButton->Visible()) << path;
  }
  EXPECT_TRUE(Messages().empty());
}

// The window's controls as the stored description gives them.
TEST_F(FormsTest, LayoutFromTheStoredDescription) {
  Start();
  std::vector<std::string> order;
  for (auto* c : f_->TabOrderList()) order.push_back(c->Name());
  EXPECT_EQ(order, (std::vector<std::string>{
                       "InputFileNameEdit", "OutputFileNameEdit", "ConvertButton", "OpenInputButton",
                       "OpenOutputButton", "OutputMemo", "OpenOutputFileCheckBox", "OutputFileComboBox",
                       "InputFileFormatComboBox", "OutputFileFormatComboBox", "AboutButton",
                       "InputFileAutodetectCheckBox"}));
  using widgets::akBottom;
  using widgets::akLeft;
  using widgets::akRight;
  using widgets::akTop;
  for (const auto& c : f_->Controls()) {
    const std::string& n = c->Name();
    const bool stretches = n == "InputFileNameEdit" || n == "OutputFileNameEdit" ||
                           n == "InputFileFormatComboBox" || n == "OutputFileFormatComboBox";
    const widgets::TAnchors expected = n == "OutputMemo" ? (akLeft | akTop | akRight | akBottom)
                                       : stretches      ? (akLeft | akTop | akRight)
                                                        : (akLeft | akTop);
    EXPECT_EQ(c->Anchors(), expected) << n;
    // Every control fits in the client area.
    EXPECT_LE(c->Left() + c->Width(), 640) << n;
    EXPECT_LE(c->Top() + c->Height(), 480) << n;
  }
  EXPECT_EQ(f_->InputFileFormatUTF8Label->Font().color, widgets::claRed);
  EXPECT_EQ(f_->OutputMemo->Top(), 328);
  EXPECT_EQ(f_->OutputMemo->Height(), 137);
  EXPECT_EQ(f_->AboutButton->Left(), 544);
}

// --- Conversions from the window -------------------------------------------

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
