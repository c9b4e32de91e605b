// The Win32 back end's start-up, modal showing, message loop and dialogs
// (under Wine in the 64-bit build): the windows under the application's
// loop, the focus that comes back to a control, the save dialog's silence,
// the dialogs' filter list and the text conversion at the calls.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "resources/forms.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/win32_backend_fixture.h"
#include "widgets/widgets.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

using namespace backend_test;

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
