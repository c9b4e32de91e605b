// The controls' windows: made from the models, kept showing the models'
// state, and what the user does with them reported back.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "widgets/exception.h"
#include "widgets/win32/backend_internal.h"
#include "widgets/win32/text.h"

namespace vesmira::widgets::win32 {
namespace {

// A memo gets scroll bars only when it is tall enough to show lines beside them.
constexpr int kMemoScrollBarMinHeight = 80;

// The alpha byte is dropped: claRed, 0xFFFF0000, becomes RGB(255, 0, 0).
COLORREF ToColorRef(TAlphaColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One more character for the terminator that GetWindowTextW writes; the string is then cut to
  // the count it reports, so a failure (0) yields an empty string.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(0, got)));
  return text;
}

// Memo lines from `from` on as the edit control shows them: CR LF between
// lines, and before them when lines come before.
std::string JoinLines(const TStrings& lines, int from = 0) {
  // With lines "a", "b", "c" and from = 1 this gives "\r\nb\r\nc", which follows the control's
  // text directly, since the control holds no separator after its last line.
  std::string text;
  for (int i = from; i < lines.Count(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Adds `text` at the end of a multi-line edit control; the user's selection
// and the lines in view stay as they were.
void AppendText(HWND edit, const std::wstring& text) {
  DWORD start = 0, end = 0;
  // The selection and the first visible line are saved so that the insertion at the end can be
  // undone in the view afterwards.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const LRESULT first = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  // Redrawing is off while the caret jumps to the end and back, and the whole control is repainted
  // once at the end.
  SendMessageW(edit, WM_SETREDRAW, FALSE, 0);
  const LRESULT length = GetWindowTextLengthW(edit);
  // An empty selection at the end, so EM_REPLACESEL inserts rather than replaces.
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(edit, EM_SETSEL, start, static_cast<LPARAM>(end));
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  const LRESULT now = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  // EM_SCROLLCARET may have moved the view; scrolling by the difference brings back the line that
  // was first before.
  SendMessageW(edit, EM_LINESCROLL, 0, first - now);
  SendMessageW(edit, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(edit, nullptr, TRUE);
}

}  // namespace

// Each control's command id is kFirstControlId plus its index in natives_, which is how
// NativeOf(int) finds it again.
void Win32FormPeer::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  natives_.reserve(form_.Controls().size());
  for (const auto& owned : form_.Controls()) {
    TControl& c = *owned;
    const wchar_t* cls = L"STATIC";
    // Neighbours may overlap by a pixel (a label over an edit's border): each
    // control keeps out of those above it in Z-order.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ex = 0;
    switch (c.Kind()) {
      case ControlKind::Label:
        // Labels show one line, centred vertically, ampersands as they are;
        // a label that takes clicks reports them (and its own cursor).
        style |= SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;
        if (c.HitTest()) style |= SS_NOTIFY;
        break;
      case ControlKind::Button:
        cls = L"BUTTON";
        style |= BS_PUSHBUTTON;
        break;
      case ControlKind::CheckBox:
        cls = L"BUTTON";
        style |= BS_AUTOCHECKBOX;
        break;
      case ControlKind::Edit:
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL;
        if (static_cast<const TEdit&>(c).ReadOnly()) style |= ES_READONLY;
        ex |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::ComboBox:
        cls = L"COMBOBOX";
        style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        break;
      case ControlKind::Memo: {
        const auto& memo = static_cast<const TMemo&>(c);
        cls = L"EDIT";
        style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL;
        if (!memo.WordWrap()) style |= ES_AUTOHSCROLL;
        if (memo.ReadOnly()) style |= ES_READONLY;
        if (c.Height() >= kMemoScrollBarMinHeight) {
          style |= WS_VSCROLL;
          if (!memo.WordWrap()) style |= WS_HSCROLL;
        }
        ex |= WS_EX_CLIENTEDGE;
        break;
      }
      case ControlKind::ImageControl:
        cls = kImageClass;
        break;
    }
    if (c.TabOrder() >= 0) style |= WS_TABSTOP;
    if (c.Visible()) style |= WS_VISIBLE;
    if (!c.Enabled()) style |= WS_DISABLED;
    const int id = kFirstControlId + static_cast<int>(natives_.size());
    // Created with zero size at the origin; its bounds are not applied in this method.
    HWND hwnd = CreateWindowExW(ex, cls, L"", style, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!hwnd) throw Exception("Unable to create the control " + c.Name() + ".");
    Native n;
    n.model = &c;
    n.hwnd = hwnd;
    if (c.Kind() == ControlKind::ImageControl) n.picture = std::make_unique<Picture>();
    // The form's logical client size in device pixels: at 144 DPI a width of 400 becomes 600.
    n.base = {Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
    // Stored before push_back, so the index is the new element's position.
    by_model_[&c] = natives_.size();
    natives_.push_back(std::move(n));
  }
  // Setting the windows' contents below makes them send change notifications, which OnCommand
  // ignores while applying_ is nonzero.
  Applying guard(applying_);
  for (Native& n : natives_) {
    // Zero lifts the edit control's default cap on text length.
    if (n.model->Kind() == ControlKind::Memo) SendMessageW(n.hwnd, EM_SETLIMITTEXT, 0, 0);
    // Every property is applied to every control: each case ignores the kinds it does not fit,
    // through dynamic_cast or a kind test.
    for (Property p : {Property::Text, Property::Items, Property::ItemIndex, Property::Checked, Property::Lines,
                       Property::Bitmap}) {
      Apply(n, p);
    }
  }
  // Fonts and tab order come after the loop because both work across all the controls' windows.
  ApplyFonts();
  ApplyTabOrder();
}

Win32FormPeer::Native* Win32FormPeer::NativeOf(HWND hwnd) {
  // A linear scan; null for any window that is not one of this form's controls.
  for (Native& n : natives_)
    if (n.hwnd == hwnd) return &n;
  return nullptr;
}

// --- model to window --------------------------------------------------------

void Win32FormPeer::ControlChanged(TControl& control, Property what) {
  const auto it = by_model_.find(&control);
  // Controls this peer did not create, and changes made while the form is being destroyed, are
  // ignored.
  if (it == by_model_.end() || destroying_) return;
  Applying guard(applying_);
  Apply(natives_[it->second], what);
}

void Win32FormPeer::Apply(Native& n, Property what) {
  TControl& c = *n.model;
  switch (what) {
    case Property::Bounds:
    case Property::Anchors: {
      RECT client;
      GetClientRect(hwnd_, &client);
      // The current client size becomes the base, so anchored edges follow only the growth from
      // now on; Layout then places the controls.
      n.base = {client.right, client.bottom};
      Layout();
      break;
    }
    case Property::Visible:
      // The focus is moved off before the window hides or is disabled, and offered back only after
      // it shows or is enabled again.
      if (!c.Visible()) MoveFocusFrom(n.hwnd);
      // SW_SHOWNA shows the control without activating it.
      ShowWindow(n.hwnd, c.Visible() ? SW_SHOWNA : SW_HIDE);
      if (c.Visible()) RestoreFocusTo(n.hwnd);
      break;
    case Property::Enabled:
      if (!c.Enabled()) MoveFocusFrom(n.hwnd);
      EnableWindow(n.hwnd, c.Enabled());
      if (c.Enabled()) RestoreFocusTo(n.hwnd);
      break;
    case Property::TabOrder: {
      LONG_PTR style = GetWindowLongPtrW(n.hwnd, GWL_STYLE);
      // A negative tab order removes the tab stop; the Z-order is then rebuilt, since it sets the
      // order that Tab follows.
      style = c.TabOrder() >= 0 ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
      SetWindowLongPtrW(n.hwnd, GWL_STYLE, style);
      ApplyTabOrder();
      break;
    }
    case Property::Text:
      if (c.Kind() == ControlKind::Button || c.Kind() == ControlKind::CheckBox) {
        // Buttons take '&' as a mnemonic marker; ours are plain text.
        std::string text;
        // "Save & Exit" is sent as "Save && Exit"; labels need no doubling because they are
        // created with SS_NOPREFIX.
        for (char ch : c.Text()) text += ch == '&' ? "&&" : std::string(1, ch);
        SetWindowTextW(n.hwnd, Widen(text).c_str());
      } else if (c.Kind() != ControlKind::ComboBox && c.Kind() != ControlKind::Memo &&
                 c.Kind() != ControlKind::ImageControl) {
        SetWindowTextW(n.hwnd, Widen(c.Text()).c_str());
      }
      break;
    case Property::Font:
      ApplyFonts();
      break;
    case Property::Cursor:
    case Property::FormCursor:
      RefreshCursor();
      break;
    case Property::HitTest: {
      if (c.Kind() != ControlKind::Label) break;
      LONG_PTR style = GetWindowLongPtrW(n.hwnd, GWL_STYLE);
      style = c.HitTest() ? (style | SS_NOTIFY) : (style & ~static_cast<LONG_PTR>(SS_NOTIFY));
      SetWindowLongPtrW(n.hwnd, GWL_STYLE, style);
      break;
    }
    case Property::Items:
      if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
        // The list is rebuilt, which clears the selection, so ItemIndex is set again afterwards;
        // an index of -1 leaves nothing selected.
        SendMessageW(n.hwnd, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : combo->Items().Lines()) {
          SendMessageW(n.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
        }
        SendMessageW(n.hwnd, CB_SETCURSEL, static_cast<WPARAM>(combo->ItemIndex()), 0);
      }
      break;
    case Property::ItemIndex:
      if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
        SendMessageW(n.hwnd, CB_SETCURSEL, static_cast<WPARAM>(combo->ItemIndex()), 0);
      }
      break;
    case Property::Checked:
      if (auto* box = dynamic_cast<TCheckBox*>(&c)) {
        SendMessageW(n.hwnd, BM_SETCHECK, box->IsChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      break;
    case Property::ReadOnly:
      if (auto* edit = dynamic_cast<TEdit*>(&c)) SendMessageW(n.hwnd, EM_SETREADONLY, edit->ReadOnly(), 0);
      break;
    case Property::Lines:
      if (auto* memo = dynamic_cast<TMemo*>(&c)) {
        // The whole text is replaced, unlike LinesAdded, which sends only the lines from
        // AppendedFrom() on and keeps the user's selection and view.
        SetWindowTextW(n.hwnd, Widen(JoinLines(memo->Lines())).c_str());
      }
      break;
    case Property::LinesAdded:
      if (auto* memo = dynamic_cast<TMemo*>(&c)) AppendText(n.hwnd, Widen(JoinLines(memo->Lines(), memo->AppendedFrom())));
      break;
    case Property::Bitmap:
      // Only image controls get a Picture, so other kinds skip this case.
      if (auto* image = dynamic_cast<TImageControl*>(&c); image && n.picture) {
        const std::string_view png = image->Bitmap();
        n.picture->Decode({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
        InvalidateRect(n.hwnd, nullptr, TRUE);
      }
      break;
    // These concern the form itself and have nothing to apply to a control.
    case Property::Caption:
    case Property::ClientSize:
    case Property::AcceptFiles:
      break;
  }
}

void Win32FormPeer::ApplyTabOrder() {
  // The dialog manager moves the focus in Z-order: focusable controls first,
  // in their tab order, then the rest as they were created.
  std::vector<const Native*> order;
  for (const Native& n : natives_)
    if (n.model->TabOrder() >= 0) order.push_back(&n);
  // The stable sort keeps creation order among equal tab orders: A=2, B=-1, C=0, D=2 in that
  // creation order give C, A, D, B.
  std::stable_sort(order.begin(), order.end(),
                   [](const Native* a, const Native* b) { return a->model->TabOrder() < b->model->TabOrder(); });
  for (const Native& n : natives_)
    if (n.model->TabOrder() < 0) order.push_back(&n);
  // The first window goes to the top, and each following one is put just after the one before it.
  HWND after = HWND_TOP;
  for (const Native* n : order) {
    SetWindowPos(n->hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    after = n->hwnd;
  }
}

HBRUSH Win32FormPeer::ColourLabel(HWND label, HDC dc) {
  const Native* n = NativeOf(label);
  // Null tells the caller to use the default colours; only labels with a colour of their own are
  // painted here.
  if (!n || n->model->Kind() != ControlKind::Label || n->model->Font().color == claNull) return nullptr;
  SetTextColor(dc, ToColorRef(n->model->Font().color));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // A system brush, which the caller must not delete.
  return GetSysColorBrush(COLOR_BTNFACE);
}

// --- window to model --------------------------------------------------------

void Win32FormPeer::OnCommand(int id, int code, HWND from) {
  // Notifications that arrive while the peer is applying the model or destroying the form are
  // echoes, not user actions.
  if (applying_ || destroying_) return;
  // Nothing may unwind through the system's code that called the window.
  try {
    UserAction(id, code, from);
  } catch (const std::exception& e) {
    // A null caption gives the message box its default title; exceptions of other types are
    // swallowed.
    MessageBoxW(hwnd_, Widen(e.what()).c_str(), nullptr, MB_OK | MB_ICONERROR);
  } catch (...) {
  }
}

void Win32FormPeer::UserAction(int id, int code, HWND from) {
  Native* n = from ? NativeOf(id) : nullptr;
  // The id must map to a control and the sender must be that control's own window; commands
  // without a sending window are ignored.
  if (!n || n->hwnd != from) return;
  TControl& c = *n->model;
  switch (c.Kind()) {
    case ControlKind::Button:
      if (code == BN_CLICKED) static_cast<TButton&>(c).UserClick();
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED) {
        const bool checked = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
        static_cast<TCheckBox&>(c).UserSetChecked(checked);
        // A handler may have refused the change: show what the model holds.
        Applying guard(applying_);
        Apply(*n, Property::Checked);
      }
      break;
    case ControlKind::ComboBox:
      // What the closed list shows is the selection, whichever way it got there
      // (a list dropped down and cancelled puts the old item back).
      if (code == CBN_SELCHANGE || code == CBN_SELENDCANCEL || code == CBN_CLOSEUP) {
        const LRESULT index = SendMessageW(from, CB_GETCURSEL, 0, 0);
        // CB_ERR, meaning no selection, is passed on as -1.
        static_cast<TComboBox&>(c).UserSelect(index == CB_ERR ? -1 : static_cast<int>(index));
      }
      break;
    case ControlKind::Edit:
      // The whole text is read and sent to the model on every change notification.
      if (code == EN_CHANGE) static_cast<TEdit&>(c).UserSetText(Narrow(WindowText(from)));
      break;
    case ControlKind::Memo:
      if (code == EN_CHANGE) static_cast<TMemo&>(c).UserSetText(Narrow(WindowText(from)));
      break;
    case ControlKind::Label:
      // Labels send STN_CLICKED only while they have SS_NOTIFY, which the HitTest property
      // switches.
      if (code == STN_CLICKED) static_cast<TLabel&>(c).UserClick();
      break;
    case ControlKind::ImageControl:
      break;
  }
}

// --- the image control: a window class of our own --------------------------

void Win32FormPeer::PaintImage(HWND hwnd, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  // The whole client area is filled first; this is why ImageProc skips background erasing.
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // The picture is scaled by the window's DPI over 96, so at 144 DPI by 1.5.
  if (const Native* n = NativeOf(hwnd); n && n->picture) n->picture->Draw(dc, r, dpi_ / 96.0);
  if (GetFocus() == hwnd) DrawFocusRect(dc, &r);
}

LRESULT CALLBACK Win32FormPeer::ImageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The peer is found through the parent form's window; when there is none, painting only
  // validates the window.
  Win32FormPeer* peer = FromWindow(GetParent(hwnd));
  switch (msg) {
    case WM_ERASEBKGND:
      // Claiming the erase avoids flicker, since PaintImage covers every pixel.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (peer) peer->PaintImage(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (peer) peer->PaintImage(hwnd, reinterpret_cast<HDC>(wp));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Repainted so that the focus rectangle is drawn or removed.
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_LBUTTONDOWN:
      // A click focuses the control only when it is a tab stop, and the message is not passed on.
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vesmira::widgets::win32
