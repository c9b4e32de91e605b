// The main window on the headless back end: construction from the settings
// file, the storing handlers, the output naming and the UTF-8 probe
// (conversions from the window: convert_from_window_test.cpp).
#include <algorithm>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "forms_harness.h"
#include "resources/forms.h"

namespace vesmira::test {
namespace {

using widgets::TCursor;

// The six input charsets in list order; the window starts on index 4 (the Windows-1257 item) and
// eFormFiller mode starts on index 3.
const std::vector<std::string> kInputItems{"ASCII", "772/774/775", "770 (IBM Baltic)", "771/773/KBL",
                                           "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13",
                                           "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10"};
// The naming rules as the rule list shows them; the third is listed only in eFormFiller mode.
const std::string kRule0 = "filename + _out + original file extention";
const std::string kRule1 = "filename + _out.txt";
const std::string kRule2 = "filename + .ffdata (ABBYY eFormFiller format)";

// The output list is the input list with UTF-8 appended, so UTF-8 sits at index 6, the window's
// default output.
std::vector<std::string> OutputItems() {
  auto items = kInputItems;
  items.push_back("UTF-8");
  return items;
}

// With no settings file every choice is the built-in default, and the model and the peer's mirror
// agree on each.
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
  // Lines end in CR LF here, so the reader must accept them; open_file_after_conversion_select=2
  // is read as checked, as the expectations below show.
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
  // Without eFormFiller the rule list has two items even though a rule index is remembered.
  EXPECT_EQ(f_->OutputFileComboBox->Items().Count(), 2);
  const Settings& r = f_->Remembered();
  EXPECT_EQ(r.input_charset, 1);
  EXPECT_EQ(r.output_charset, 0);
  EXPECT_EQ(r.naming_mode, 1);
  EXPECT_TRUE(r.open_after);
  EXPECT_TRUE(r.autodetect);
  // Nothing changed: the file is left as it was, "2" included.
  const auto before = ReadBytes(ini_);
  // Closing without changes leaves the file byte for byte as written, so the unusual "2" is not
  // normalised to "1".
  ui_->UserClose(*f_);
  EXPECT_EQ(ReadBytes(ini_), before);
}

TEST_F(FormsTest, OutOfRangeValuesFallBackToTheDefaults) {
  // Each value lies outside its list: 9 is past index 5, -1 is below zero, and 2 is past the two
  // rules offered without eFormFiller, so each falls back to 4, 6 and 0.
  WriteBytes(ini_, "[Vesmira]\ninput_charset_select=9\noutput_charset_select=-1\nautofilenaming_charset_select=2\n");
  Start();
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
  EXPECT_EQ(f_->OutputFileFormatComboBox->ItemIndex(), 6);
  EXPECT_EQ(f_->OutputFileComboBox->ItemIndex(), 0);
}

// eFormFiller=1 overrides the defaults: input index 3, output UTF-8 and naming rule 2, and these
// presets count as remembered values.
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
  // In this mode the save dialog's first filter pair is ffdata, and filter_index 1 selects that
  // first pair.
  EXPECT_EQ(ui_->Dialogs()[0].filter, "ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt");
  EXPECT_EQ(ui_->Dialogs()[0].filter_index, 1);

  ui_->UserClose(*f_);
  // At close the preset values that differ from the defaults are written, the output charset 6 is
  // not, and the eFormFiller key is kept.
  EXPECT_EQ(IniValue(ini_, "input_charset_select"), "3");
  EXPECT_EQ(IniValue(ini_, "autofilenaming_charset_select"), "2");
  EXPECT_EQ(IniValue(ini_, "output_charset_select"), std::nullopt) << "6 is the default";
  EXPECT_EQ(IniValue(ini_, "eFormFiller"), "1");
}

// Only the value 1 turns the mode on; here 2 leaves the two-rule list and the default input
// charset.
TEST_F(FormsTest, EFormFillerOffForAnyOtherValue) {
  WriteBytes(ini_, "[Vesmira]\neFormFiller=2\n");
  Start();
  EXPECT_EQ(f_->OutputFileComboBox->Items().Count(), 2);
  EXPECT_EQ(f_->InputFileFormatComboBox->ItemIndex(), 4);
}

// Each storing handler changes its remembered value and nothing else; the
// file is written only at close.
TEST_F(FormsTest, StoringHandlersRememberAndSaveAtClose) {
  // Each case is applied in turn to the same window, so later cases start from the state the
  // earlier ones left.
  Start();
  // The input box ignores typing, so only the output name is really set; it must survive every
  // storing handler unchanged.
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
    // Checking the predicate against the state before the action proves the action changed
    // something rather than matching an existing value.
    const Settings before = f_->Remembered();
    c.act();
    EXPECT_TRUE(c.stored(f_->Remembered())) << c.what;
    EXPECT_FALSE(c.stored(before)) << c.what;
    EXPECT_EQ(f_->OutputFileNameEdit->Text(), "/data/kept.txt") << c.what << " renamed the output";
    // Storing handlers only update the in-memory settings; the file must still be absent until the
    // window closes.
    EXPECT_FALSE(fs::exists(ini_)) << c.what << " wrote the file early";
  }
  // Back and forth again: only the last state counts.
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, false);
  // The box is toggled off and on again; only the final checked state is saved, as "1".
  ui_->UserSetChecked(*f_->OpenOutputFileCheckBox, true);
  EXPECT_TRUE(Messages().empty());
  ui_->UserClose(*f_);
  EXPECT_EQ(IniValue(ini_, "input_charset_select"), "2");
  EXPECT_EQ(IniValue(ini_, "output_charset_select"), "0");
  // The naming rule was never touched, so it stays at the default 0 and its key is not written.
  EXPECT_EQ(IniValue(ini_, "autofilenaming_charset_select"), std::nullopt);
  EXPECT_EQ(IniValue(ini_, "open_file_after_conversion_select"), "1");
  EXPECT_EQ(IniValue(ini_, "input_file_autodetect_charset_select"), "1");
}

// Automatic names are made only when the rule selection changes or the open dialog confirms a
// file, always from the program-set input name.
TEST_F(FormsTest, NamingFollowsTheRuleListAndTheOpenDialog) {
  Start();
  auto& rules = *f_->OutputFileComboBox;
  auto& out = *f_->OutputFileNameEdit;
  // With an empty input box any rule empties the output box.
  ui_->UserSetText(out, "/x/hand.txt");
  // Selecting a rule with an empty input name clears a hand-typed output name instead of keeping
  // it.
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
  // Moving to rule 1 and back to rule 0 is a real change, so "/data/letter.doc" becomes its stem
  // "letter" plus "_out" plus ".doc".
  ui_->UserSelect(rules, 1);
  ui_->UserSelect(rules, 0);
  EXPECT_EQ(out.Text(), "/data/letter_out.doc");
  EXPECT_EQ(MirrorOf("OutputFileNameEdit").text, "/data/letter_out.doc");
  // Rule 1 drops the original extension: "/data/letter_out.txt".
  ui_->UserSelect(rules, 1);
  EXPECT_EQ(out.Text(), "/data/letter_out.txt");
  EXPECT_EQ(f_->Remembered().naming_mode, 1);
  // Selecting the selected rule again is no change: the name stays.
  ui_->UserSetText(out, "/x/hand.txt");
  // Reselecting the current rule is not a change, so the hand-typed name survives.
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
  // Outside eFormFiller mode the save dialog offers only text files, and choosing a name there
  // leaves the rule and its remembered value alone.
  EXPECT_EQ(ui_->Dialogs().back().filter, "Text files (*.txt)|*.txt");
  EXPECT_EQ(rules.ItemIndex(), 0);
  EXPECT_EQ(f_->Remembered().naming_mode, 0);
  // A nullopt answer stands for the user cancelling the dialog.
  ui_->QueueSaveAnswer(std::nullopt);
  ui_->UserClick(*f_->OpenOutputButton);
  EXPECT_EQ(out.Text(), "/elsewhere/chosen.dat") << "a cancelled save dialog changes nothing";
  ui_->UserSelect(rules, 1);
  // A later rule change rebuilds the name from the input file and discards the name from the save
  // dialog.
  EXPECT_EQ(out.Text(), dir_.File("a.b_out.txt"));
}

// The first choice is a marked UTF-8 file, so the notice shows and Convert is hidden; a cancelled
// dialog must keep all of that.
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
  // Only the first kUnicodeProbeSize bytes of the chosen file are examined.
  const std::size_t probe = TConverterForm::kUnicodeProbeSize;
  struct Case {
    const char* what;
    std::string bytes;
    // Partial marks, invalid sequences and pure ASCII count as 8-bit text; a valid multi-byte
    // UTF-8 character or a UTF-16 mark counts as Unicode.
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
  // A counter gives every case its own file, so no case reads an earlier case's bytes.
  int n = 0;
  for (const Case& c : cases) {
    const bool unicode = c.notice != nullptr;
    // Start from the other state, so the probe must change it.
    ChooseInput(unicode ? plain : marked);
    ASSERT_EQ(f_->ConvertButton->Visible(), unicode) << c.what;
    const std::string path = dir_.File("case" + std::to_string(n++) + ".txt");
    WriteBytes(path, c.bytes);
    // In the cut case 2 plus probe-3 bytes fill probe-1 bytes, so only the first byte of the final
    // three-byte character lies inside the probe, and the text still counts as UTF-8.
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
    // The marked file is chosen first so that an unchanged notice and hidden Convert prove the
    // probe left the state alone.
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
  // The tab order must match the stored form description exactly, control by control.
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
    // The memo stretches both ways with the window, the two name boxes and the two charset lists
    // stretch only in width, and every other control stays pinned top-left.
    const widgets::TAnchors expected = n == "OutputMemo" ? (akLeft | akTop | akRight | akBottom)
                                       : stretches      ? (akLeft | akTop | akRight)
                                                        : (akLeft | akTop);
    EXPECT_EQ(c->Anchors(), expected) << n;
    // Every control fits in the client area.
    EXPECT_LE(c->Left() + c->Width(), 640) << n;
    EXPECT_LE(c->Top() + c->Height(), 480) << n;
  }
  EXPECT_EQ(f_->InputFileFormatUTF8Label->Font().color, widgets::claRed);
  // The memo's bottom edge is 328 plus 137, which is 465, inside the 480-pixel client height.
  EXPECT_EQ(f_->OutputMemo->Top(), 328);
  EXPECT_EQ(f_->OutputMemo->Height(), 137);
  EXPECT_EQ(f_->AboutButton->Left(), 544);
}

}  // namespace
}  // namespace vesmira::test
