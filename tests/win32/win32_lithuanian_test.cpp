// The program's windows on real Win32 windows for a user whose interface
// language is Lithuanian (under Wine: LANG=lt_LT.UTF-8 with the locale made
// into the build folder). Our texts come from the catalogue; the message
// box's button is the system's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "language/language.h"
#include "platform/win/wide.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/window_harness.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/widgets.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira {
namespace {

using platform::win::ToUtf8;
using widgets::win32::ControlWindow;
using widgets::win32::FormWindow;
using win32_test::FindDialog;
using win32_test::TextOf;

std::string Text(HWND hwnd) { return ToUtf8(TextOf(hwnd)); }

struct Box {
  std::string text, button;
};
std::vector<Box> boxes;

// Answers a message box, noting its text and its button's.
void CALLBACK Answer(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND box = FindDialog()) {
    boxes.push_back({Text(GetDlgItem(box, 0xFFFF)), Text(GetDlgItem(box, IDOK))});
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

TEST(Win32Lithuanian, TheWindowsAndTheirMessagesSpeakLithuanian) {
  ASSERT_TRUE(language::Lithuanian()) << "the user's interface language is not Lithuanian here";
  test::TempDir folder("Vesmira lt");
  TConverterForm::SetSettingsPathOverride(folder.File("vesmira.ini"));
  widgets::TApplication app;
  app.SetBackend(widgets::win32::CreateWin32Backend());
  app.Initialize();
  app.CreateForm(ConverterForm);
  app.CreateForm(AbouConverterForm);
  bool looked = false;
  app.GetBackend()->Post([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(Text(ControlWindow(*f->ConvertButton)), "Konvertuoti");
    EXPECT_EQ(Text(ControlWindow(*f->InputFileAutodetectCheckBox)), "Automatiškai atpažinti lietuvišką koduotę");
    EXPECT_EQ(Text(ControlWindow(*f->InputFileNameLabel)), "Pradinio failo vardas");
    EXPECT_EQ(f->OutputFileComboBox->Items()[0], "vardas + _out + pradinio failo plėtinys");
    // Names stay names.
    EXPECT_EQ(f->InputFileFormatComboBox->Items()[4], CharsetListText(4));
    EXPECT_EQ(ToUtf8(TextOf(FormWindow(*AbouConverterForm))), "Apie");

    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &Answer);
    SendMessageW(ControlWindow(*f->ConvertButton), BM_CLICK, 0, 0);
    KillTimer(nullptr, timer);
    looked = true;
    f->Close();
  });
  app.Run();
  EXPECT_TRUE(looked);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Klaida: nepavyko atverti pradinio failo.");
  // The system's own word for OK; Wine's Lithuanian says "Gerai".
  EXPECT_EQ(boxes[0].button, "Gerai");
  TConverterForm::SetSettingsPathOverride(std::nullopt);
  ConverterForm = nullptr;
  AbouConverterForm = nullptr;
}

}  // namespace
}  // namespace vesmira
