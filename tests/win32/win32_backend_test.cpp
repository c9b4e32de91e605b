// What only the Win32 back end has, on real windows and controls (under Wine
// in the 64-bit build): the list's drop-down and label styles, with their
// events; placing and scaling for a new DPI, and texts that fit. Drawing is
// in win32_drawing_test.cpp, start-up, modal showing and the dialogs in
// win32_dialogs_test.cpp. The contract that every back end keeps is
// tests/backends.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "platform/win/wide.h"
#include "resources/forms.h"
#include "tests/win32/win32_backend_fixture.h"
#include "widgets/widgets.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

using namespace backend_test;

// GetWindowRect gives screen coordinates; mapping both corners (two POINTs) into the parent's
// client coordinates yields the position the layout set, comparable with a description's left and
// top.
RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// --- event rules -------------------------------------------------------------

TEST_F(Win32BackendTest, ListChangesFromCodeRaiseOneEventAndUserChangesRaiseOne) {
  MainForm form(&app_);
  auto* list = form.Find<TComboBox>("InputFileFormatComboBox");
  HWND hwnd = ControlWindow(*list);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(ClassOf(hwnd), L"ComboBox");
  // The reference binds to the map entry, which operator[] creates at 0 if absent; std::map
  // entries never move, so the handler's later ++calls[name] updates this same int.
  int& changes = form.calls["InputFileFormatComboBoxChange"];

  // The last item is Lithuanian UTF-8, so the check below proves the text reaches the control
  // converted to UTF-16.
  for (const char* item : {"ASCII", "772/774/775", "770 (IBM Baltic)", "Ąčęėįšųūž"}) list->Items().Add(item);
  Pump();
  EXPECT_EQ(changes, 0) << "adding items selects nothing";
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCOUNT, 0, 0), 4);
  // CB_ERR means no selection: adding items must leave the control unselected, matching the event
  // count of zero.
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), CB_ERR);
  wchar_t item[64] = {};
  SendMessageW(hwnd, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(item));
  // Each of the nine letters is one UTF-16 unit, so a correct conversion gives exactly these nine
  // code units.
  EXPECT_STREQ(item, L"\u0104\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E");

  // CB_SETCURSEL sends no CBN_SELCHANGE, so exactly one event proves the back end raises the
  // model's change once and doesn't echo it from the control.
  list->SetItemIndex(1);
  Pump();
  EXPECT_EQ(changes, 1) << "the model's own event, and none from the control";
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), 1);

  // The user picks an item: the control selects it and tells its parent.
  SendMessageW(hwnd, CB_SETCURSEL, 2, 0);
  // A real pick sends CBN_SELCHANGE to the parent, but CB_SETCURSEL alone does not, so the
  // notification is sent by hand with the control's ID and handle as Windows would.
  SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(hwnd));
  Pump();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(list->ItemIndex(), 2);

  // The keyboard on the closed list: the control itself notifies.
  SetFocus(hwnd);
  // On a closed drop-down list the down arrow moves the selection from 2 to 3, and the control
  // sends CBN_SELCHANGE itself.
  SendMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(hwnd, WM_KEYUP, VK_DOWN, 0);
  Pump();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(list->ItemIndex(), 3);

  // Whatever the closed list shows is the model's selection.
  SendMessageW(hwnd, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(hwnd, CB_SETCURSEL, 0, 0);
  SendMessageW(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
  Pump();
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), list->ItemIndex());
  // If the control returned to 3 no event was raised; if it kept 0 one more was.
  EXPECT_EQ(changes, list->ItemIndex() == 3 ? 3 : 4);
  // Resetting the count makes the clearing check below the same whichever branch was taken.
  changes = 3;

  list->Clear();
  Pump();
  EXPECT_EQ(changes, 3) << "clearing raises nothing";
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(Win32BackendTest, ButtonsAndTheLinkReportClicks) {
  MainForm form(&app_);
  auto* convert = form.Find<TButton>("ConvertButton");
  HWND hwnd = ControlWindow(*convert);
  // BM_CLICK presses the button as a mouse click would and makes it notify its parent.
  SendMessageW(hwnd, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form.calls["ConvertButtonClick"], 1);

  convert->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  // A disabled button ignores BM_CLICK, so the count must stay at 1.
  SendMessageW(hwnd, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form.calls["ConvertButtonClick"], 1) << "a disabled button is not pressed";
  convert->SetEnabled(true);
  convert->SetVisible(false);
  // The form may never have been shown, so IsWindowVisible alone would be false anyway; the style
  // bit below is what SetVisible(false) must clear.
  EXPECT_FALSE(IsWindowVisible(GetParent(hwnd)) && IsWindowVisible(hwnd));
  EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE);

  AboutForm about(&app_);
  auto* link = about.Find<TLabel>("WebLinkLabel");
  HWND link_hwnd = ControlWindow(*link);
  // A static control reports clicks to its parent only with SS_NOTIFY, so the link needs that
  // style.
  EXPECT_TRUE(GetWindowLongPtrW(link_hwnd, GWL_STYLE) & SS_NOTIFY);
  // A press and release at (5, 5), inside the label, make one click.
  SendMessageW(link_hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(link_hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(about.calls["WebLinkLabelClick"], 1);
  // A plain label lets clicks through to the window.
  HWND title = ControlWindow(*about.Find<TLabel>("ProgramDescriptionLabel"));
  EXPECT_FALSE(GetWindowLongPtrW(title, GWL_STYLE) & SS_NOTIFY);
}

// --- geometry ------------------------------------------------------------------

void ExpectPlacedAsDescribed(const TForm& form, const FormDescription& d, int scale_dpi) {
  // Converts design units at 96 DPI to pixels; at 144 DPI, 479 becomes MulDiv(479, 144, 96) =
  // 718.5, which MulDiv rounds to 719.
  auto s = [&](int v) { return MulDiv(v, scale_dpi, 96); };
  RECT client;
  GetClientRect(FormWindow(form), &client);
  // GetClientRect's left and top are 0, so right and bottom are the client width and height.
  EXPECT_EQ(client.right, s(d.client_width)) << d.name;
  EXPECT_EQ(client.bottom, s(d.client_height)) << d.name;
  for (const ControlDescription& c : d.controls) {
    const RECT r = ClientRectOf(ControlWindow(*form.FindControl(c.name)));
    EXPECT_EQ(r.left, s(c.left)) << c.name;
    EXPECT_EQ(r.top, s(c.top)) << c.name;
    EXPECT_EQ(r.right - r.left, s(c.width)) << c.name;
    EXPECT_EQ(r.bottom - r.top, s(c.height)) << c.name;
  }
}

TEST_F(Win32BackendTest, ANewDpiScalesTheLayoutAndTheFonts) {
  AboutForm about(&app_);
  HWND hwnd = FormWindow(about);
  const UINT dpi = 144;
  // A 479 by 402 client scaled to 144 DPI is 719 by 603.
  RECT r{0, 0, MulDiv(479, dpi, 96), MulDiv(402, dpi, 96)};
  // The client size is grown by the window's own styles to an outer size, like the rectangle
  // Windows suggests with WM_DPICHANGED.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  RECT suggested{100, 100, 100 + r.right - r.left, 100 + r.bottom - r.top};
  // Both halves of wParam carry the new DPI (x and y) and lParam points to the suggested outer
  // rectangle, here placed at 100, 100.
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(FormDpi(about), dpi);
  ExpectPlacedAsDescribed(about, resources::AboutFormDescription(), static_cast<int>(dpi));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(
                 SendMessageW(ControlWindow(*about.FindControl("ProgramDescriptionLabel")), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  // A negative lfHeight is the character height in pixels: 25 at 96 DPI is MulDiv(25, 144, 96) =
  // 37.5, rounded to 38, so -38.
  EXPECT_EQ(font.lfHeight, -MulDiv(25, dpi, 96));
}

// Every text in English and in Lithuanian, measured with its control's own
// font at 96 and at 144 DPI, within the control (a check box's box and a
// button's edges taken off).
TEST_F(Win32BackendTest, TextsFitTheirControlsInBothLanguagesAt96And144Dpi) {
  MainForm main(&app_);
  AboutForm about(&app_);
  about.Find<TLabel>("ProgramDescriptionLabel")->SetText("Vesmira v.1.0");
  // The notice label also shows kUtf16Notice, which isn't its starting text, so that text is
  // measured in the same control too.
  const std::map<std::string, std::vector<std::string>> later = {{"InputFileFormatUTF8Label", {kUtf16Notice}}};
  int measured = 0;
  for (const UINT dpi : {96u, 144u}) {
    for (TForm* form : std::initializer_list<TForm*>{&main, &about}) {
      HWND hwnd = FormWindow(*form);
      // Each form's own design client size is scaled and turned into a suggested outer rectangle,
      // the same way as in the DPI test above.
      RECT r{0, 0, MulDiv(form->ClientWidth(), dpi, 96), MulDiv(form->ClientHeight(), dpi, 96)};
      AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
      RECT suggested{100, 100, 100 + r.right - r.left, 100 + r.bottom - r.top};
      SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      ASSERT_EQ(FormDpi(*form), dpi);
      for (const auto& owned : form->Controls()) {
        TControl* c = owned.get();
        // Only static labels and buttons are measured; other classes are skipped.
        const std::wstring kind = ClassOf(ControlWindow(*c));
        const bool label = kind == L"Static", button = kind == L"Button";
        if (!label && !button) continue;
        std::vector<std::string> english{c->Text()};
        if (const auto it = later.find(c->Name()); it != later.end())
          english.insert(english.end(), it->second.begin(), it->second.end());
        HWND control = ControlWindow(*c);
        // BS_TYPEMASK isolates the button type, so a check box is told apart from a push button.
        const bool check_box = button && (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        RECT client;
        GetClientRect(control, &client);
        HDC dc = GetDC(control);
        // A fresh DC from GetDC has the default font, so the control's own font is selected to
        // measure text as it is drawn; the old object is put back before release.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        // A check box loses its box and gap, 13 + 4 = 17 pixels at 96 DPI and MulDiv(17, 144, 96)
        // = 26 at 144; a push button loses 12, or 18 at 144; a label keeps its full width.
        const int room = client.right - (check_box ? MulDiv(13 + 4, dpi, 96) : button && !check_box ? MulDiv(12, dpi, 96) : 0);
        for (const auto& e : english) {
          if (e.empty()) continue;
          std::vector<std::string> texts{e};
          // LithuanianOf returns null when the text has no translation; then only the English text
          // is measured.
          if (const char* lt = language::LithuanianOf(e)) texts.push_back(lt);
          for (const auto& t : texts) {
            std::wstring wide;
            ASSERT_TRUE(platform::win::ToWide(t, &wide));
            SIZE size{};
            GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
            EXPECT_LE(size.cx, room) << c->Name() << " \"" << t << "\" at " << dpi << " DPI";
            EXPECT_LE(metrics.tmHeight, client.bottom) << c->Name() << " at " << dpi << " DPI";
            ++measured;
          }
        }
        SelectObject(dc, old);
        ReleaseDC(control, dc);
      }
    }
  }
  // With 2 DPIs, 2 forms and their labels and buttons, at least 60 texts must be measured, so a
  // loop that silently skips everything fails.
  EXPECT_GE(measured, 60);
}

}  // namespace
}  // namespace vesmira::widgets::win32
