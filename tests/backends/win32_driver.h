/*
 * Win32Driver lets the shared tests drive forms on the Win32 back end by sending or posting the
 * window messages a user's actions would produce, then reads the windows' state back. Actions are
 * followed by Pump or RunBriefly, so handlers have run before the test looks. Sizes and positions
 * pass between 96-dpi units and the form's pixels. Dialogs and message boxes are handled by
 * callbacks in polls_: each returns true once it is done and false to be asked again. Paths for
 * test files come from a temporary folder the driver owns.
 */
#pragma once
// The Win32 back end's test driver (driver.h): real windows and common
// controls (under Wine in the 64-bit build), acted on by their messages.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/backends/driver.h"
#include "tests/win32/window_harness.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"
#include "tests/support/temp_dir.h"

namespace vesmira::widgets::conformance {

using win32::ControlWindow;
using win32::FormWindow;
using win32::Narrow;
using win32::Widen;
using win32_test::ClassOf;
using win32_test::FindDialog;
using win32_test::Polls;

// The window's wide text, narrowed to the string the tests compare.
inline std::string TextOf(HWND hwnd) { return Narrow(win32_test::TextOf(hwnd)); }

// What a button shows of its text: "&&" is one ampersand, a single one marks
// the next letter and is not drawn.
inline std::string Shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "Save && &Open" becomes "Save & Open": each '&' is skipped and the character after it is
    // kept, so "&&" leaves one '&'. A '&' at the very end has nothing after it and is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

inline std::string WithoutCr(std::string s) {
  // An edit control keeps line breaks as "\r\n". Dropping the CR gives the "\n"-separated text the
  // tests expect.
  std::erase(s, '\r');
  return s;
}

class Win32Driver {
 public:
  std::unique_ptr<Backend> MakeBackend() { return win32::CreateWin32Backend(); }

  void Show(TForm& form) {
    form.Show();
    SetForegroundWindow(FormWindow(form));
    Pump();
  }
  void Click(TControl& c) {
    HWND hwnd = H(c);
    // A label takes no BM_CLICK, so it gets a press and release at a point inside its client area.
    if (c.Kind() == ControlKind::Label) {
      SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    } else {
      SendMessageW(hwnd, BM_CLICK, 0, 0);
    }
    Pump();
  }
  // The list tells its window of the user's choice.
  void Select(TComboBox& list, int index) {
    HWND hwnd = H(list);
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE the user's choice would bring
    // is sent by hand.
    SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(hwnd));
    Pump();
  }
  // Typing over the whole text: all of it selected, then the characters as
  // the keyboard gives them, through the back end's own loop (a read-only box
  // refuses them as it would the user's).
  void Type(TControl& c, const std::string& text) {
    HWND hwnd = H(c);
    SetFocus(hwnd);
    // With everything selected, the first character replaces the old text.
    SendMessageW(hwnd, EM_SETSEL, 0, -1);
    // Empty text is typed as one backspace, which deletes the selection.
    if (text.empty()) PostMessageW(hwnd, WM_CHAR, VK_BACK, 0x000E0001);
    // A newline goes as '\r', which is what the Enter key gives an edit control.
    for (wchar_t ch : Widen(text)) PostMessageW(hwnd, WM_CHAR, ch == L'\n' ? L'\r' : ch, 1);
    RunBriefly();
  }
  // The key goes through the back end's own loop, where the dialog manager
  // sees it first, as the user's would.
  void Press(TControl& c, Key key) {
    HWND hwnd = H(c);
    // A disabled control cannot hold the focus, so it gets no keys.
    if (!IsWindowEnabled(hwnd)) return;
    SetFocus(hwnd);
    PostKey(hwnd, key);
    RunBriefly();
  }
  // Gives `keys` focus readings with a Tab between each pair, so keys - 1 Tabs are posted. A
  // window that is not one of the form's controls reads as "?", and with no focus at all no
  // further Tab is posted.
  std::vector<std::string> TabWalk(TForm& form, int keys) {
    std::map<HWND, std::string> names;
    for (const auto& c : form.Controls()) names[ControlWindow(*c)] = c->Name();
    std::vector<std::string> seen;
    for (int i = 0; i < keys; ++i) {
      HWND focus = GetFocus();
      seen.push_back(names.count(focus) ? names[focus] : "?");
      if (focus && i + 1 < keys) {
        PostKey(focus, Key::Tab);
        RunBriefly();
      }
    }
    return seen;
  }
  void Resize(TForm& form, int w, int h) {
    HWND hwnd = FormWindow(form);
    // w and h are client sizes in 96-dpi units. At 144 dpi, 400 becomes 600 pixels, and
    // AdjustWindowRectEx then grows the rectangle to the outer size the window's styles need.
    RECT r{0, 0, Scale(w, form), Scale(h, form)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
  }
  void CloseButton(TForm& form) {
    SendMessageW(FormWindow(form), WM_CLOSE, 0, 0);
    Pump();
  }
  void Pump() { win32_test::Pump(); }

  TRect Geometry(const TControl& c) const {
    HWND hwnd = H(c);
    RECT r;
    GetWindowRect(hwnd, &r);
    // The RECT is used as two POINTs, mapped from screen coordinates into the parent's client
    // area. The size is then scaled back, e.g. 125 pixels at 120 dpi gives 100.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    const TForm& form = *c.Owner();
    return {Unscale(r.left, form), Unscale(r.top, form), Unscale(r.right - r.left, form),
            Unscale(r.bottom - r.top, form)};
  }
  std::string Text(const TControl& c) const {
    HWND hwnd = H(c);
    switch (c.Kind()) {
      case ControlKind::Button:
      case ControlKind::CheckBox: return Shown(TextOf(hwnd));
      case ControlKind::Memo: return WithoutCr(TextOf(hwnd));
      default: return TextOf(hwnd);
    }
  }
  std::string Caption(const TForm& form) const { return TextOf(FormWindow(form)); }
  std::vector<std::string> Items(const TComboBox& c) const {
    HWND hwnd = H(c);
    std::vector<std::string> items;
    for (LRESULT i = 0, n = SendMessageW(hwnd, CB_GETCOUNT, 0, 0); i < n; ++i) {
      // Room for the terminating null; c_str then stops at it.
      std::wstring item(static_cast<size_t>(SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
      SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
      items.push_back(Narrow(item.c_str()));
    }
    return items;
  }
  int ItemIndex(const TComboBox& c) const {
    const LRESULT i = SendMessageW(H(c), CB_GETCURSEL, 0, 0);
    // CB_ERR means nothing is chosen, which is reported as -1.
    return i == CB_ERR ? -1 : static_cast<int>(i);
  }
  bool Checked(const TCheckBox& c) const { return SendMessageW(H(c), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // This reads the control's own WS_VISIBLE style, so a control counts as visible even while its
  // form is hidden. Showing, by contrast, asks IsWindowVisible.
  bool Visible(const TControl& c) const { return (GetWindowLongPtrW(H(c), GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Enabled(const TControl& c) const { return IsWindowEnabled(H(c)) != FALSE; }
  bool Showing(const TForm& form) const { return IsWindowVisible(FormWindow(form)) != FALSE; }
  bool BlocksOthers(const TForm& form) const {
    HWND hwnd = FormWindow(form);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    // A shown modal window disables its owner, so a visible window with a disabled owner blocks
    // it.
    return IsWindowVisible(hwnd) && owner && !IsWindowEnabled(owner);
  }
  // The shape the window chooses when the pointer moves over the control.
  Pointer PointerOver(const TControl& c) const {
    HWND hwnd = H(c);
    // The cursor is cleared first, so a window that sets none leaves a null cursor, which reads as
    // Arrow.
    SetCursor(nullptr);
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    const HCURSOR shown = GetCursor();
    if (shown == LoadCursorW(nullptr, IDC_WAIT)) return Pointer::Busy;
    if (shown == LoadCursorW(nullptr, IDC_HAND)) return Pointer::Hand;
    if (shown == LoadCursorW(nullptr, IDC_IBEAM)) return Pointer::Text;
    return Pointer::Arrow;
  }

  void WhenMessageBox(std::function<void(const MessageBoxView&)> look) {
    polls_.Add([look] {
      HWND box = FindDialog();
      // Only a file dialog has the cmb1 file-type list, so its presence tells the two kinds of
      // dialog apart.
      if (!box || GetDlgItem(box, cmb1)) return false;
      MessageBoxView view;
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        const std::wstring cls = ClassOf(c);
        if (lstrcmpiW(cls.c_str(), L"Static") == 0 && GetWindowTextLengthW(c) > 0) view.text = TextOf(c);
        if (lstrcmpiW(cls.c_str(), L"Button") == 0) view.buttons.push_back(Shown(TextOf(c)));
      }
      look(view);
      // The box is answered with IDOK whatever buttons it shows.
      SendMessageW(box, WM_COMMAND, IDOK, 0);
      return true;
    });
  }
  void WhenFileDialog(std::function<FileDialogChoice(const FileDialogView&)> answer) {
    polls_.Add([answer] {
      HWND dialog = FindDialog();
      HWND types = dialog ? GetDlgItem(dialog, cmb1) : nullptr;
      if (!types) return false;
      FileDialogView view;
      // A save dialog is told from an open dialog by its title.
      view.save = TextOf(dialog).find("Save") != std::string::npos;
      for (LRESULT i = 0, n = SendMessageW(types, CB_GETCOUNT, 0, 0); i < n; ++i) {
        wchar_t text[256] = {};
        SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        view.filters.push_back(Narrow(text));
      }
      // The index is made 1-based, matching choice.filter; with nothing chosen, CB_ERR (-1) gives
      // 0.
      view.selected = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0)) + 1;
      const FileDialogChoice choice = answer(view);
      // An empty path means the user cancels.
      if (choice.path.empty()) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
      }
      if (choice.filter > 0) {
        // choice.filter is 1-based, and 0 leaves the type as it is. The dialog is told of the
        // change as if the user had picked it.
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(choice.filter - 1), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
      }
      const std::wstring path = Widen(choice.path);
      // The path is written to both edt1 and cmb13, since the dialog's name box may be either of
      // them.
      SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(path.c_str()));
      SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(path.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      return true;
    });
  }
  // Waits until the form blocks its owner, then runs the action once from the loop the modal form
  // runs.
  void WhenModal(TForm& form, std::function<void()> action) {
    TForm* f = &form;
    polls_.Add([this, f, action] {
      if (!BlocksOthers(*f)) return false;
      action();
      return true;
    });
  }
  void Soon(std::function<void()> action) {
    polls_.Add([action] {
      action();
      return true;
    });
  }
  std::string PathFor(const std::string& name) const { return Narrow(dir_ + L"\\" + Widen(name)); }

  bool Exposed(TForm& form) {
    Pump();
    return IsWindowVisible(FormWindow(form)) != FALSE;
  }
  bool ModalShowing() const { return FindDialog() != nullptr; }
  // Posted, as the user's click would come: the next box is found only once
  // this one is gone (timers come after posted messages).
  void AnswerMessageBoxes(std::function<void(const std::string&)> look) {
    polls_.Add([look] {
      HWND box = FindDialog();
      if (box && !GetDlgItem(box, cmb1)) {
        look(TextOf(GetDlgItem(box, 0xFFFF)));  // the box's own text
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      // Never done, so every message box for the rest of the test is answered.
      return false;
    }, 5);
  }
  // The subclass counts each WM_PAINT the form gets. The poll calls tick and invalidates the whole
  // window, so every tick asks for a fresh paint.
  std::shared_ptr<void> WatchPainting(TForm& form, std::function<void()> tick, std::function<void()> paint) {
    struct Watch {
      HWND window;
      std::function<void()> tick, paint;
      bool on = true;
      static LRESULT CALLBACK Painted(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        if (msg == WM_PAINT) reinterpret_cast<Watch*>(self)->paint();
        return DefSubclassProc(hwnd, msg, wp, lp);
      }
    };
    auto watch = std::make_shared<Watch>(Watch{FormWindow(form), std::move(tick), std::move(paint)});
    // The Watch pointer is the subclass's reference data. The handle's deleter removes the
    // subclass, so the pointer is not used after the Watch goes.
    EXPECT_TRUE(SetWindowSubclass(watch->window, &Watch::Painted, 1, reinterpret_cast<DWORD_PTR>(watch.get())));
    polls_.Add([w = std::weak_ptr<Watch>(watch)] {
      const auto watch = w.lock();
      // Once the handle is gone the weak pointer no longer locks, or the watch is off, and the
      // poll ends.
      if (!watch || !watch->on) return true;
      watch->tick();
      InvalidateRect(watch->window, nullptr, TRUE);
      return false;
    }, 5);
    // The handle keeps the watch; its end stops the ticks and the counting.
    return std::shared_ptr<void>(watch.get(), [watch](void*) {
      watch->on = false;
      RemoveWindowSubclass(watch->window, &Watch::Painted, 1);
    });
  }
  // As the shell does: the drop goes to the nearest window, the control or
  // one that holds it, that takes dropped files, and to none when none does.
  bool Drop(TForm& form, const TControl* on, const std::vector<std::string>& files) {
    HWND target = on ? H(*on) : FormWindow(form);
    while (target && !(GetWindowLongPtrW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetParent(target);
    if (!target) return false;
    std::vector<std::wstring> names;
    // Room for the list the drop carries: each name with its null, then one more null. {"a", "bc"}
    // needs 1 + 2 + 3 = 6 wide characters, "a\0bc\0\0".
    std::size_t chars = 1;
    for (const auto& f : files) {
      names.push_back(Widen(f));
      chars += names.back().size() + 1;
    }
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    // GHND zero-fills the memory, so stepping one past each name leaves its terminating null in
    // place.
    for (const auto& name : names) at = std::copy(name.begin(), name.end(), at) + 1;
    GlobalUnlock(memory);
    PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    Pump();
    return true;
  }
  int LinesShown(const TControl& memo) const { return static_cast<int>(SendMessageW(H(memo), EM_GETLINECOUNT, 0, 0)); }
  // Wine shows the build's folders on drive Z:, which is /.
  std::string DataPath(const std::string& relative) const {
    const std::string data = VESMIRA_TEST_DATA "/" + relative;
    // An absolute path such as "/src/data/x" becomes "Z:/src/data/x"; a relative one is left as it
    // is.
    return data.front() == '/' ? "Z:" + data : data;
  }

 private:
  static HWND H(const TControl& c) {
    HWND hwnd = ControlWindow(c);
    // Acting on a control that has no window is a mistake in the test, so it throws.
    if (!hwnd) throw std::logic_error("no window for " + c.Name());
    return hwnd;
  }
  // MulDiv rounds the result; 96 dpi is the unscaled size.
  static int Scale(int v, const TForm& f) { return MulDiv(v, static_cast<int>(win32::FormDpi(f)), 96); }
  static int Unscale(int v, const TForm& f) { return MulDiv(v, 96, static_cast<int>(win32::FormDpi(f))); }

  static void PostKey(HWND to, Key key) {
    // Keys are posted as the keyboard delivers them: key down, the character where the key has
    // one, then key up. Tab and Escape have no character.
    switch (key) {
      case Key::Tab:
        PostMessageW(to, WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageW(to, WM_KEYUP, VK_TAB, 0xC00F0001);
        break;
      case Key::Return:
        PostMessageW(to, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(to, WM_CHAR, L'\r', 0x001C0001);
        PostMessageW(to, WM_KEYUP, VK_RETURN, 0xC01C0001);
        break;
      case Key::Space:
        PostMessageW(to, WM_KEYDOWN, VK_SPACE, 0x00390001);
        PostMessageW(to, WM_CHAR, L' ', 0x00390001);
        PostMessageW(to, WM_KEYUP, VK_SPACE, 0xC0390001);
        break;
      case Key::Escape:
        PostMessageW(to, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(to, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    }
  }
  // Runs the back end's loop until what is queued now has been handled
  // (timers come after every posted message).
  void RunBriefly() {
    Backend* backend = Application->GetBackend();
    // The poll quits the loop once and is then done, so RunEventLoop returns.
    polls_.Add([backend] {
      backend->QuitEventLoop();
      return true;
    }, 1);
    backend->RunEventLoop();
  }

  test::TempDir temp_{"vesmira-conformance"};
  // This is built from temp_, so it must stay declared after temp_.
  std::wstring dir_ = temp_.path().wstring();
  Polls polls_;
};

}  // namespace vesmira::widgets::conformance
