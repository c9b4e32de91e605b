// A form's own window: made and destroyed, laid out, placed and shown (also
// modally), the focus and the pointer, and the messages it gets.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "widgets/application.h"
#include "widgets/exception.h"
#include "widgets/layout.h"
#include "widgets/win32/backend_internal.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

// crDefault maps to nullptr, and so does any value without its own case; SetCursorFor reads
// nullptr as "no shape of its own" and leaves the choice to the system.
LPCWSTR CursorResource(TCursor cursor) {
  switch (cursor) {
    case TCursor::crArrow: return IDC_ARROW;
    case TCursor::crHourGlass: return IDC_WAIT;
    case TCursor::crHandPoint: return IDC_HAND;
    case TCursor::crDefault: break;
  }
  return nullptr;
}

}  // namespace

// Every form but the main one is owned by the main form's window, and RunModal disables that
// owner. The peer is passed as the creation parameter so FormProc can bind it at WM_NCCREATE,
// before CreateWindowExW returns.
Win32FormPeer::Win32FormPeer(Win32Backend& backend, TForm& form) : backend_(backend), form_(form) {
  HWND owner = nullptr;
  if (Application && Application->MainForm() && Application->MainForm() != &form) {
    owner = FormWindow(*Application->MainForm());
  }
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  hwnd_ = CreateWindowExW(0, kFormClass, Widen(form.Caption()).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          640, 480, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw Exception("Unable to create the window " + form.Name() + ".");
  // dpi_ must be set before the controls are made and sized, because SizeToClient and the fonts
  // are scaled from it.
  dpi_ = WindowDpi(hwnd_);
  try {
    // A constructor that throws runs no destructor, so the window is destroyed here before the
    // exception passes on.
    CreateControls();
  } catch (...) {
    // No peer will exist to answer the window's messages.
    Destroy();
    throw;
  }
  // keep_centre is false, so the window keeps the position CW_USEDEFAULT gave it.
  SizeToClient(false);
  // ApplyFonts refits combo heights only once this is set. The fit follows SizeToClient because it
  // measures the window that Layout sized.
  laid_out_ = true;
  for (const Native& n : natives_) FitComboHeight(n);
}

Win32FormPeer::~Win32FormPeer() { Destroy(); }

void Win32FormPeer::Destroy() {
  // Once set, FormChanged, WM_CLOSE and WM_DROPFILES stop calling into the form while the window
  // is torn down.
  destroying_ = true;
  if (hwnd_) DestroyWindow(hwnd_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
}

void Win32FormPeer::FormChanged(Property what) {
  if (destroying_) return;
  // Only caption, client size, cursor and file dropping are mirrored into the window. Other
  // properties are ignored here.
  Applying guard(applying_);
  switch (what) {
    case Property::Caption:
      SetWindowTextW(hwnd_, Widen(form_.Caption()).c_str());
      break;
    case Property::ClientSize:
      SizeToClient(true);
      break;
    case Property::FormCursor:
      RefreshCursor();
      break;
    case Property::AcceptFiles:
      DragAcceptFiles(hwnd_, form_.AcceptFiles() ? TRUE : FALSE);
      break;
    default:
      break;
  }
}

// --- layout and place -------------------------------------------------------

RECT Win32FormPeer::ControlRect(const Native& n, int client_width, int client_height) const {
  const TControl& c = *n.model;
  // The controls' own bounds are logical and are scaled first. AnchoredBounds gets the growth of
  // the client area beyond n.base: with base cx 400 and a client 500 wide, it gets 100.
  const TRect r = AnchoredBounds({Scale(c.Left()), Scale(c.Top()), Scale(c.Width()), Scale(c.Height())}, c.Anchors(),
                                 client_width - n.base.cx, client_height - n.base.cy);
  return RECT{r.left, r.top, r.left + r.width, r.top + r.height};
}

void Win32FormPeer::Layout() {
  RECT client;
  GetClientRect(hwnd_, &client);
  for (const Native& n : natives_) {
    const RECT r = ControlRect(n, client.right, client.bottom);
    int height = r.bottom - r.top;
    // A drop-down list's window height includes the list that drops down.
    if (n.model->Kind() == ControlKind::ComboBox) height += Scale(200);
    SetWindowPos(n.hwnd, nullptr, r.left, r.top, r.right - r.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
}

void Win32FormPeer::SizeToClient(bool keep_centre) {
  RECT old;
  GetWindowRect(hwnd_, &old);
  // The outer size is derived from the wanted client size using the window's current styles and
  // DPI.
  RECT r{0, 0, Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
  AdjustForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi_);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = old.left, y = old.top;
  if (keep_centre) {
    // The new size is centred on the old centre. For a window spanning 100 to 500 that grows to
    // 600 wide, x = (100 + 500 - 600) / 2 = 0, so the centre stays at 300.
    x = (old.left + old.right - w) / 2;
    y = (old.top + old.bottom - h) / 2;
  }
  SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

void Win32FormPeer::Place() {
  RECT self;
  GetWindowRect(hwnd_, &self);
  const int w = self.right - self.left, h = self.bottom - self.top;
  HWND over = nullptr;
  if (form_.Position() == TFormPosition::poMainFormCenter && Application && Application->MainForm() &&
      Application->MainForm() != &form_) {
    over = FormWindow(*Application->MainForm());
    // A hidden or minimised main window is not centred over; the form then centres on its own
    // monitor's work area.
    if (over && (!IsWindowVisible(over) || IsIconic(over))) over = nullptr;
  }
  // poDefault leaves the position the system chose.
  if (form_.Position() == TFormPosition::poDefault) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(over ? over : hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT work = monitor.rcWork;
  RECT centre_of = work;
  if (over) GetWindowRect(over, &centre_of);
  int x = (centre_of.left + centre_of.right - w) / 2;
  int y = (centre_of.top + centre_of.bottom - h) / 2;
  // Keep the title bar on the screen.
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- showing ----------------------------------------------------------------

void Win32FormPeer::Show() {
  // A window centred over the main one follows it wherever it went since.
  if (!shown_once_ || form_.Position() == TFormPosition::poMainFormCenter) Place();
  shown_once_ = true;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  UpdateWindow(hwnd_);
}

void Win32FormPeer::Hide() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void Win32FormPeer::RunModal() {
  // The owner is disabled only if it was enabled. A nested modal form therefore leaves alone an
  // owner that an outer one already disabled.
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  const bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  end_modal_ = false;
  Show();
  // Events are served until EndModal sets end_modal_. The window itself is not hidden here.
  backend_.ServeEventsUntil([this] { return end_modal_; });
  // The owner takes input again before this window hides, so the activation
  // returns to it rather than to another program.
  if (owner_enabled) EnableWindow(owner, TRUE);
}

void Win32FormPeer::EndModal() {
  end_modal_ = true;
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wake the modal loop
}

// --- pointer and focus ------------------------------------------------------

void Win32FormPeer::RefreshCursor() {
  // Shown at once, not at the next mouse move: a long step usually follows.
  POINT pt;
  if (!GetCursorPos(&pt)) return;
  HWND over = WindowFromPoint(pt);
  // Only a pointer over this form or one of its children is handled. A hit test and a WM_SETCURSOR
  // are sent, so the shape is chosen as on a real mouse move.
  if (!over || (over != hwnd_ && !IsChild(hwnd_, over))) return;
  const LRESULT hit = SendMessageW(over, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  SendMessageW(over, WM_SETCURSOR, reinterpret_cast<WPARAM>(over), MAKELPARAM(hit, WM_MOUSEMOVE));
}

bool Win32FormPeer::SetCursorFor(HWND over, int hit) {
  // A form cursor overrides every part of the window, the frame included. Otherwise only the
  // client area of a control with its own shape is changed, and false lets DefWindowProcW choose.
  if (form_.Cursor() != TCursor::crDefault) {
    SetCursor(LoadCursorW(nullptr, CursorResource(form_.Cursor())));
    return true;
  }
  if (hit != HTCLIENT) return false;
  if (const Native* n = NativeOf(over)) {
    if (LPCWSTR shape = CursorResource(n->model->Cursor())) {
      SetCursor(LoadCursorW(nullptr, shape));
      return true;
    }
  }
  return false;
}

void Win32FormPeer::MoveFocusFrom(HWND hwnd) {
  // A disabled or hidden window keeps the focus and takes no keys: pass the
  // focus on, and bring it back when the control returns (busy state).
  HWND focus = GetFocus();
  // Nothing happens unless the focus is on hwnd or inside it.
  if (focus != hwnd && !IsChild(hwnd, focus)) return;
  HWND next = GetNextDlgTabItem(hwnd_, hwnd, FALSE);
  // With no other tab stop, the form window itself takes the focus.
  if (!next || next == hwnd) next = hwnd_;
  // Focus pushed on again from where it was last sent keeps the first source. If A is disabled,
  // focus goes to B; if B is then disabled, focus goes to C, and displaced_from_ stays A.
  if (hwnd != displaced_to_) displaced_from_ = hwnd;
  displaced_to_ = next;
  SetFocus(next);
}

void Win32FormPeer::RestoreFocusTo(HWND hwnd) {
  // Focus is returned only to the control it was taken from, once it is visible and enabled again.
  if (hwnd != displaced_from_ || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return;
  HWND focus = GetFocus();
  // The focus comes back only if it is still where it was sent, or, for an inactive window, if the
  // saved focus still points there. Focus the user moved elsewhere is left alone.
  if (focus == displaced_to_ || (!focus && saved_focus_ == displaced_to_)) {
    if (focus) {
      SetFocus(hwnd);
    } else {
      saved_focus_ = hwnd;  // the window is inactive: it gets the focus back on activation
    }
  }
  displaced_from_ = displaced_to_ = nullptr;
}

// --- messages ---------------------------------------------------------------

LRESULT CALLBACK Win32FormPeer::FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages before WM_NCCREATE find no peer and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* peer = static_cast<Win32FormPeer*>(create->lpCreateParams);
    peer->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  }
  auto* peer = reinterpret_cast<Win32FormPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!peer) return DefWindowProcW(hwnd, msg, wp, lp);
  // WM_NCDESTROY is the last message. Clearing hwnd_ makes a later Destroy skip DestroyWindow.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    peer->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return peer->Handle(msg, wp, lp);
}

LRESULT Win32FormPeer::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // A zero lParam means the command came from no control. Enter is acted on only when a button
      // has the focus.
      if (lp == 0 && LOWORD(wp) == IDOK) {
        // Enter, from the dialog manager: it presses the focused button.
        HWND focus = GetFocus();
        if (const Native* n = NativeOf(focus); n && n->model->Kind() == ControlKind::Button) {
          SendMessageW(focus, BM_CLICK, 0, 0);
        }
        return 0;
      }
      OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_CLOSE:
      // Returning without DefWindowProcW keeps the window, so the form decides whether to close.
      if (!destroying_) form_.UserClose();
      return 0;
    case WM_DROPFILES: {
      // Taken out of the drop first; the handler may show a message box.
      HDROP drop = reinterpret_cast<HDROP>(wp);
      std::vector<std::string> files;
      // Index 0xFFFFFFFF asks for the number of files. Each length excludes the terminator, hence
      // the +1, and a name whose copied length differs is dropped.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        if (DragQueryFileW(drop, i, name.data(), length + 1) == length) files.push_back(Narrow(name.c_str()));
      }
      DragFinish(drop);
      if (!destroying_) {
        // Exceptions from the handler are swallowed so that none leaves the window procedure.
        try {
          form_.UserDropFiles(files);
        } catch (...) {
        }
      }
      return 0;
    }
    case WM_SIZE:
      // A minimised client area is 0 by 0, and laying out to it would squeeze every anchored
      // control.
      if (wp != SIZE_MINIMIZED) Layout();
      return 0;
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back to the same control.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) saved_focus_ = focus;
      } else if (!HIWORD(wp)) {
        HWND target = saved_focus_ && IsChild(hwnd_, saved_focus_) && IsWindowVisible(saved_focus_) &&
                              IsWindowEnabled(saved_focus_)
                          ? saved_focus_
                          : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
        if (target) {
          SetFocus(target);
          return 0;
        }
      }
      break;
    case WM_NEXTDLGCTL: {
      // Sent by a multi-line edit for Tab, as in a dialog box.
      HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(hwnd_, GetFocus(), wp != 0);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_SETCURSOR:
      // The hit code is read as signed, since codes such as HTERROR are negative.
      if (SetCursorFor(reinterpret_cast<HWND>(wp), static_cast<short>(LOWORD(lp)))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush = ColourLabel(reinterpret_cast<HWND>(lp), reinterpret_cast<HDC>(wp)))
        return reinterpret_cast<LRESULT>(brush);
      break;
    case WM_DPICHANGED:
      // The low word of wParam is the new DPI, and lParam points to the suggested window
      // rectangle.
      DpiChanged(LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_SETTINGCHANGE:
      if (wp == SPI_SETNONCLIENTMETRICS) ApplyFonts();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace vesmira::widgets::win32
