// What only the Win32 back end has, on real windows and controls (under Wine
// in the 64-bit build): the list's drop-down, label styles, scaling for a new
// DPI, colours, fonts, the logo, placing on the screen, the focus that comes
// back to a control, the save dialog's silence, the dialogs' filter list and
// the text conversion. The contract that every back end keeps is
// tests/backends.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "platform/win/wide.h"
#include "resources/forms.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/window_harness.h"
#include "widgets/widgets.h"
#include "widgets/win32/image.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

// A form built from a stored description whose handlers only count calls.
class CountingForm : public TForm {
 public:
  CountingForm(TObject* owner, const FormDescription& d) : TForm(owner) {
    HandlerTable table;
    auto count = [this](std::string_view name) {
      if (name.empty()) return;
      table_names_.emplace_back(name);
    };
    if (!d.on_show.empty()) count(d.on_show);
    for (const ControlDescription& c : d.controls) {
      count(c.on_click);
      count(c.on_change);
    }
    for (const std::string& name : table_names_) {
      table.notify[name] = [this, name](TObject*) { ++calls[name]; };
    }
    if (!d.on_close.empty()) {
      table.close[std::string(d.on_close)] = [this, name = std::string(d.on_close)](TObject*, TCloseAction&) {
        ++calls[name];
      };
    }
    LoadDescription(d, table);
  }
  using TForm::Find;
  std::map<std::string, int> calls;

 private:
  std::vector<std::string> table_names_;
};

class MainForm : public CountingForm {
 public:
  explicit MainForm(TObject* owner) : CountingForm(owner, resources::ConverterFormDescription()) {}
};
class AboutForm : public CountingForm {
 public:
  explicit AboutForm(TObject* owner) : CountingForm(owner, resources::AboutFormDescription()) {}
};

using win32_test::ClassOf;
using win32_test::FindDialog;
using win32_test::Pump;
using win32_test::TextOf;

RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The control drawn into a 32-bit bitmap the way it paints on the screen.
std::vector<std::uint32_t> Render(HWND hwnd, int& width, int& height) {
  RECT r;
  GetClientRect(hwnd, &r);
  width = r.right;
  height = r.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // What the parent does before a child paints: the background.
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + width * height);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

int CountColour(const std::vector<std::uint32_t>& pixels, COLORREF colour) {
  const std::uint32_t bgr = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  int n = 0;
  for (std::uint32_t p : pixels) n += (p & 0xFFFFFF) == bgr;
  return n;
}

class Win32BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetBackend(CreateWin32Backend());
    app_.Initialize();
  }

  int Scale(int v, const TForm& f) const { return MulDiv(v, static_cast<int>(FormDpi(f)), 96); }

  TApplication app_;
};

// --- event rules -------------------------------------------------------------

TEST_F(Win32BackendTest, ListChangesFromCodeRaiseOneEventAndUserChangesRaiseOne) {
  MainForm form(&app_);
  auto* list = form.Find<TComboBox>("InputFileFormatComboBox");
  HWND hwnd = ControlWindow(*list);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(ClassOf(hwnd), L"ComboBox");
  int& changes = form.calls["InputFileFormatComboBoxChange"];

  for (const char* item : {"ASCII", "772/774/775", "770 (IBM Baltic)", "Ąčęėįšųūž"}) list->Items().Add(item);
  Pump();
  EXPECT_EQ(changes, 0) << "adding items selects nothing";
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), CB_ERR);
  wchar_t item[64] = {};
  SendMessageW(hwnd, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, L"\u0104\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E");

  list->SetItemIndex(1);
  Pump();
  EXPECT_EQ(changes, 1) << "the model's own event, and none from the control";
  EXPECT_EQ(SendMessageW(hwnd, CB_GETCURSEL, 0, 0), 1);

  // The user picks an item: the control selects it and tells its parent.
  SendMessageW(hwnd, CB_SETCURSEL, 2, 0);
  SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(hwnd));
  Pump();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(list->ItemIndex(), 2);

  // The keyboard on the closed list: the control itself notifies.
  SetFocus(hwnd);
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
  EXPECT_EQ(changes, list->ItemIndex() == 3 ? 3 : 4);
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
  SendMessageW(hwnd, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form.calls["ConvertButtonClick"], 1);

  convert->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  SendMessageW(hwnd, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form.calls["ConvertButtonClick"], 1) << "a disabled button is not pressed";
  convert->SetEnabled(true);
  convert->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(GetParent(hwnd)) && IsWindowVisible(hwnd));
  EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE);

  AboutForm about(&app_);
  auto* link = about.Find<TLabel>("WebLinkLabel");
  HWND link_hwnd = ControlWindow(*link);
  EXPECT_TRUE(GetWindowLongPtrW(link_hwnd, GWL_STYLE) & SS_NOTIFY);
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
  auto s = [&](int v) { return MulDiv(v, scale_dpi, 96); };
  RECT client;
  GetClientRect(FormWindow(form), &client);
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
  RECT r{0, 0, MulDiv(479, dpi, 96), MulDiv(402, dpi, 96)};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  RECT suggested{100, 100, 100 + r.right - r.left, 100 + r.bottom - r.top};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(FormDpi(about), dpi);
  ExpectPlacedAsDescribed(about, resources::AboutFormDescription(), static_cast<int>(dpi));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(
                 SendMessageW(ControlWindow(*about.FindControl("ProgramDescriptionLabel")), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -MulDiv(25, dpi, 96));
}

// Every text in English and in Lithuanian, measured with its control's own
// font at 96 and at 144 DPI, within the control (a check box's box and a
// button's edges taken off).
TEST_F(Win32BackendTest, TextsFitTheirControlsInBothLanguagesAt96And144Dpi) {
  MainForm main(&app_);
  AboutForm about(&app_);
  about.Find<TLabel>("ProgramDescriptionLabel")->SetText("Vesmira v.1.0");
  const std::map<std::string, std::vector<std::string>> later = {{"InputFileFormatUTF8Label", {kUtf16Notice}}};
  int measured = 0;
  for (const UINT dpi : {96u, 144u}) {
    for (TForm* form : std::initializer_list<TForm*>{&main, &about}) {
      HWND hwnd = FormWindow(*form);
      RECT r{0, 0, MulDiv(form->ClientWidth(), dpi, 96), MulDiv(form->ClientHeight(), dpi, 96)};
      AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
      RECT suggested{100, 100, 100 + r.right - r.left, 100 + r.bottom - r.top};
      SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      ASSERT_EQ(FormDpi(*form), dpi);
      for (const auto& owned : form->Controls()) {
        TControl* c = owned.get();
        const std::wstring kind = ClassOf(ControlWindow(*c));
        const bool label = kind == L"Static", button = kind == L"Button";
        if (!label && !button) continue;
        std::vector<std::string> english{c->Text()};
        if (const auto it = later.find(c->Name()); it != later.end())
          english.insert(english.end(), it->second.begin(), it->second.end());
        HWND control = ControlWindow(*c);
        const bool check_box = button && (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        RECT client;
        GetClientRect(control, &client);
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int room = client.right - (check_box ? MulDiv(13 + 4, dpi, 96) : button && !check_box ? MulDiv(12, dpi, 96) : 0);
        for (const auto& e : english) {
          if (e.empty()) continue;
          std::vector<std::string> texts{e};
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
  EXPECT_GE(measured, 60);
}

// --- colours, fonts, cursors, picture ---------------------------------------------------

TEST_F(Win32BackendTest, TheRedNoticeAndTheBlueUnderlinedLinkShowTheirColours) {
  MainForm form(&app_);
  auto* notice = form.Find<TLabel>("InputFileFormatUTF8Label");
  HWND notice_hwnd = ControlWindow(*notice);
  EXPECT_FALSE(GetWindowLongPtrW(notice_hwnd, GWL_STYLE) & WS_VISIBLE) << "hidden at start";
  notice->SetVisible(true);
  EXPECT_TRUE(GetWindowLongPtrW(notice_hwnd, GWL_STYLE) & WS_VISIBLE);

  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(FormWindow(form), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(notice_hwnd));
  EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
  int w = 0, h = 0;
  EXPECT_GT(CountColour(Render(notice_hwnd, w, h), RGB(255, 0, 0)), 20) << "red text drawn";
  // A label without its own colour keeps the system's.
  HWND plain = ControlWindow(*form.FindControl("InputFileNameLabel"));
  EXPECT_EQ(CountColour(Render(plain, w, h), RGB(255, 0, 0)), 0);

  AboutForm about(&app_);
  HWND link = ControlWindow(*about.FindControl("WebLinkLabel"));
  SetTextColor(dc, RGB(0, 0, 0));
  SendMessageW(FormWindow(about), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
  DeleteDC(dc);
  EXPECT_GT(CountColour(Render(link, w, h), RGB(0, 0, 255)), 20) << "blue text drawn";
  EXPECT_EQ(TextOf(link), Widen(resources::WebAddress()));

  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_TRUE(font.lfUnderline);
  EXPECT_EQ(font.lfHeight, -Scale(20, about));
  LOGFONTW plain_font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(plain, WM_GETFONT, 0, 0)), sizeof plain_font, &plain_font);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  EXPECT_EQ(plain_font.lfHeight, metrics.lfMessageFont.lfHeight) << "the system's message font";
  EXPECT_STREQ(plain_font.lfFaceName, metrics.lfMessageFont.lfFaceName);
  EXPECT_FALSE(plain_font.lfUnderline);
}

TEST_F(Win32BackendTest, HandOverTheLinkAndHourglassWhileBusy) {
  AboutForm about(&app_);
  HWND link = ControlWindow(*about.FindControl("WebLinkLabel"));
  const LPARAM over_client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  SetCursor(nullptr);
  SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), over_client);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  MainForm form(&app_);
  HWND edit = ControlWindow(*form.FindControl("InputFileNameEdit"));
  SendMessageW(edit, WM_SETCURSOR, reinterpret_cast<WPARAM>(edit), over_client);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  form.SetCursor(TCursor::crHourGlass);
  for (const auto& c : form.Controls()) {
    HWND hwnd = ControlWindow(*c);
    SetCursor(nullptr);
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), over_client);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT)) << c->Name();
  }
  form.SetCursor(TCursor::crDefault);
  SendMessageW(edit, WM_SETCURSOR, reinterpret_cast<WPARAM>(edit), over_client);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(Win32BackendTest, TheLogoIsDrawnCentredInTheImageControl) {
  AboutForm about(&app_);
  HWND image = ControlWindow(*about.FindControl("ImageControl1"));
  Picture logo;
  const std::string_view png = resources::LogoPng();
  ASSERT_TRUE(logo.Decode({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}));
  ASSERT_EQ(logo.Width(), 200);
  ASSERT_EQ(logo.Height(), 69);
  int w = 0, h = 0;
  const std::vector<std::uint32_t> shown = Render(image, w, h);
  ASSERT_EQ(w, Scale(249, about));
  const int ox = (w - logo.Width()) / 2, oy = (h - logo.Height()) / 2;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const int back[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  int compared = 0, opaque = 0;
  for (int y = 0; y < logo.Height(); y += 3) {
    for (int x = 0; x < logo.Width(); x += 3) {
      const std::uint32_t p = logo.Pixel(x, y);
      const int alpha = static_cast<int>(p >> 24);
      const std::uint32_t q = shown[static_cast<size_t>(oy + y) * w + ox + x];
      for (int ch = 0; ch < 3; ++ch) {
        const int src = static_cast<int>((p >> (8 * ch)) & 0xFF);
        const int expected = src + back[ch] * (255 - alpha) / 255;
        EXPECT_NEAR(static_cast<int>((q >> (8 * ch)) & 0xFF), expected, 3) << x << "," << y;
      }
      ++compared;
      opaque += alpha == 255;
    }
  }
  EXPECT_GT(opaque, 50) << "the logo has solid parts to compare";
  EXPECT_GT(compared, 1000);
  // Outside the logo: the window's background.
  EXPECT_EQ(shown[0] & 0xFFFFFF, static_cast<std::uint32_t>((back[2] << 16) | (back[1] << 8) | back[0]));
}

// --- start-up, modal showing, message box, dialogs -----------------------------------

// Steps run by a timer inside whatever message loop is running, one at a time.
struct Script {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  static Script* current;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current && current->next < current->steps.size()) {
      auto step = current->steps[current->next++];
      step();
    }
  }
};
Script* Script::current = nullptr;

class ScriptTimer {
 public:
  explicit ScriptTimer(Script& s) {
    Script::current = &s;
    id_ = SetTimer(nullptr, 0, 100, &Script::Tick);
  }
  ~ScriptTimer() {
    KillTimer(nullptr, id_);
    Script::current = nullptr;
  }

 private:
  UINT_PTR id_;
};

// A step that never ends the loop must not hang the test run.
void CALLBACK QuitLoop(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); }

// A question the program should not have asked: answer it to finish.
void CALLBACK CancelStrayDialog(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND stray = FindDialog()) PostMessageW(stray, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Win32BackendTest, RunShowsTheMainWindowCentredAndAboutModallyOverIt) {
  MainForm* main = nullptr;
  AboutForm* about = nullptr;
  app_.CreateForm(main);
  app_.CreateForm(about);
  Script script;
  bool owner_disabled_while_modal = false, about_shown = false, quit = false;
  TModalResult result = mrNone;
  RECT main_rect{}, about_rect{};
  script.steps = {
      [&] {
        ASSERT_NE(main, nullptr);
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(IsWindowVisible(FormWindow(*main)));
        EXPECT_FALSE(IsWindowVisible(FormWindow(*about)));
        EXPECT_EQ(GetWindow(FormWindow(*about), GW_OWNER), FormWindow(*main));
        GetWindowRect(FormWindow(*main), &main_rect);
        MONITORINFO m{};
        m.cbSize = sizeof m;
        GetMonitorInfoW(MonitorFromWindow(FormWindow(*main), MONITOR_DEFAULTTOPRIMARY), &m);
        EXPECT_NEAR((main_rect.left + main_rect.right) / 2, (m.rcWork.left + m.rcWork.right) / 2, 1);
        EXPECT_NEAR((main_rect.top + main_rect.bottom) / 2, (m.rcWork.top + m.rcWork.bottom) / 2, 1);
        // Move the main window: About follows it.
        SetWindowPos(FormWindow(*main), nullptr, main_rect.left + 40, main_rect.top + 30, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(FormWindow(*main), &main_rect);
        result = about->ShowModal();  // runs the next steps in its own loop
        EXPECT_TRUE(IsWindowEnabled(FormWindow(*main))) << "enabled again after the modal showing";
        EXPECT_FALSE(IsWindowVisible(FormWindow(*about)));
        PostMessageW(FormWindow(*main), WM_CLOSE, 0, 0);
      },
      [&] {
        about_shown = IsWindowVisible(FormWindow(*about));
        owner_disabled_while_modal = !IsWindowEnabled(FormWindow(*main));
        GetWindowRect(FormWindow(*about), &about_rect);
        PostMessageW(FormWindow(*about), WM_CLOSE, 0, 0);  // its close button
      },
  };
  UINT_PTR guard = SetTimer(nullptr, 0, 20000, &QuitLoop);
  {
    ScriptTimer timer(script);
    app_.Run();
    quit = app_.Terminated();
  }
  KillTimer(nullptr, guard);
  EXPECT_TRUE(quit) << "closing the main window ends the loop";
  EXPECT_TRUE(about_shown);
  EXPECT_TRUE(owner_disabled_while_modal);
  EXPECT_EQ(result, mrCancel);
  EXPECT_NEAR((about_rect.left + about_rect.right) / 2, (main_rect.left + main_rect.right) / 2, 1);
  EXPECT_NEAR((about_rect.top + about_rect.bottom) / 2, (main_rect.top + main_rect.bottom) / 2, 1);
  EXPECT_EQ(main->calls["FormClose"], 1);
  EXPECT_EQ(about->calls["FormShow"], 1);
  EXPECT_FALSE(IsWindowVisible(FormWindow(*main)));
}

// Names of the controls that had the focus, one Tab key apart, pressed
// through the back end's own event loop (as the user would).
std::vector<std::string> FocusWalk(TApplication& app, TForm& form, int keys,
                                   const std::function<void()>& before = {}) {
  std::map<HWND, std::string> names;
  for (const auto& c : form.Controls()) names[ControlWindow(*c)] = c->Name();
  std::vector<std::string> seen;
  Script script;
  script.steps.push_back([&] {
    if (before) before();
  });
  for (int i = 0; i < keys; ++i) {
    script.steps.push_back([&] {
      HWND focus = GetFocus();
      seen.push_back(names.count(focus) ? names[focus] : "?");
      PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
      PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
    });
  }
  script.steps.push_back([&] { app.GetBackend()->QuitEventLoop(); });
  ScriptTimer timer(script);
  app.GetBackend()->RunEventLoop();
  return seen;
}

TEST_F(Win32BackendTest, AControlThatIsDisabledWhileFocusedGetsTheFocusBack) {
  MainForm form(&app_);
  form.Show();
  std::vector<TButton*> busy = {form.Find<TButton>("ConvertButton"), form.Find<TButton>("OpenInputButton"),
                                form.Find<TButton>("OpenOutputButton"), form.Find<TButton>("AboutButton")};
  HWND during = nullptr, after = nullptr;
  FocusWalk(app_, form, 0, [&] {
    SetFocus(ControlWindow(*busy[0]));
    for (TButton* b : busy) b->SetEnabled(false);
    during = GetFocus();
    for (TButton* b : busy) b->SetEnabled(true);
    after = GetFocus();
  });
  EXPECT_EQ(during, ControlWindow(*form.FindControl("OutputMemo"))) << "the next control that takes keys";
  EXPECT_EQ(after, ControlWindow(*busy[0]));
}

class FileDialogTest : public Win32BackendTest {
 protected:

  // Runs a dialog, types `name` into it and confirms; records what it offered.
  std::optional<FileDialogAnswer> Answer(FileDialogRequest::Kind kind, const std::wstring& name) {
    Script script;
    script.steps = {[&, name] {
      HWND dialog = FindDialog();
      ASSERT_NE(dialog, nullptr);
      types_.clear();
      HWND type_list = GetDlgItem(dialog, cmb1);
      for (int i = 0, n = static_cast<int>(SendMessageW(type_list, CB_GETCOUNT, 0, 0)); i < n; ++i) {
        wchar_t text[256] = {};
        SendMessageW(type_list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        types_.push_back(text);
      }
      type_selected_ = static_cast<int>(SendMessageW(type_list, CB_GETCURSEL, 0, 0));
      SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(name.c_str()));
      SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(name.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }};
    UINT_PTR guard = SetTimer(nullptr, 0, 20000, &CancelStrayDialog);
    ScriptTimer timer(script);
    FileDialogRequest request;
    request.kind = kind;
    request.filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    request.filter_index = 1;
    auto answer = app_.GetBackend()->RunFileDialog(request);
    KillTimer(nullptr, guard);
    return answer;
  }

  test::TempDir temp_{"Vesmira \u0161\u016B\u017Ei"};
  std::wstring dir_ = temp_.path().wstring();
  std::vector<std::wstring> types_;
  int type_selected_ = -2;
};

TEST_F(FileDialogTest, SaveTakesAnExistingFileWithoutAsking) {
  const std::wstring existing = dir_ + L"\\esamas.txt";
  HANDLE f = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  auto answer = Answer(FileDialogRequest::Kind::Save, existing);
  ASSERT_TRUE(answer.has_value()) << "no overwrite question was asked";
  EXPECT_EQ(Widen(answer->file_name), existing);
}

TEST(DialogFilterTest, BarsBecomeNulsWithADoubleNulEnd) {
  struct Case {
    const char* in;
    std::wstring out;
  } cases[] = {
      {"Text files (*.txt)|*.txt", std::wstring(L"Text files (*.txt)\0*.txt\0\0", 26)},
      {"A|*.a|B|*.b;*.c", std::wstring(L"A\0*.a\0B\0*.b;*.c\0\0", 17)},
      {"Žodžiai|*.txt", std::wstring(L"\u017Dod\u017Eiai\0*.txt\0\0", 15)},
      // A trailing name without patterns is offered for every file, as on every back end.
      {"A|*.a|Lost", std::wstring(L"A\0*.a\0Lost\0*\0\0", 14)},
      {"Lost", std::wstring(L"Lost\0*\0\0", 8)},
      {"", std::wstring(L"\0", 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogFilter(c.in), c.out) << c.in;
}

TEST(TextTest, Utf8AndUtf16RoundTrip) {
  const std::string s = "Ąčęėįšųūž ąčęėįšųūž – 𝄞";
  EXPECT_EQ(Narrow(Widen(s)), s);
  EXPECT_EQ(Widen("ą").size(), 1u);
  EXPECT_EQ(Widen("𝄞").size(), 2u);
  EXPECT_EQ(Narrow(L""), "");
}

}  // namespace
}  // namespace vesmira::widgets::win32
