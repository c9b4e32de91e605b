#include "widgets/win32/win32_backend.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/layout.h"
#include "widgets/win32/image.h"
#include "widgets/win32/text.h"

namespace vesmira::widgets {

std::unique_ptr<Backend> CreateNativeBackend() { return win32::CreateWin32Backend(); }

namespace win32 {
namespace {

constexpr wchar_t kFormClass[] = L"VesmiraForm";
constexpr wchar_t kImageClass[] = L"VesmiraImage";
constexpr wchar_t kPostClass[] = L"VesmiraPosted";
constexpr UINT kRunPosted = WM_APP + 1;
// Control identifiers start above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape.
constexpr int kFirstControlId = 1000;
// A memo gets scroll bars only when it is tall enough to show lines beside them.
constexpr int kMemoScrollBarMinHeight = 80;

// Functions that older Windows lacks, looked up once.
struct DpiFunctions {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  GetDpiForWindowFn get_dpi_for_window = nullptr;
  AdjustWindowRectExForDpiFn adjust_window_rect_ex_for_dpi = nullptr;
  SystemParametersInfoForDpiFn system_parameters_info_for_dpi = nullptr;

  DpiFunctions() {
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
      adjust_window_rect_ex_for_dpi = reinterpret_cast<AdjustWindowRectExForDpiFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
      system_parameters_info_for_dpi = reinterpret_cast<SystemParametersInfoForDpiFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SystemParametersInfoForDpi")));
    }
  }
};

const DpiFunctions& Dpi() {
  static const DpiFunctions functions;
  return functions;
}

UINT ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Without GetDpiForWindow the process sees one DPI for every window: the
// screen's (96 unless the program is DPI aware).
UINT WindowDpi(HWND hwnd) {
  if (Dpi().get_dpi_for_window) {
    if (const UINT dpi = Dpi().get_dpi_for_window(hwnd)) return dpi;
  }
  return ScreenDpi();
}

void AdjustForDpi(RECT& r, DWORD style, DWORD ex_style, UINT dpi) {
  if (Dpi().adjust_window_rect_ex_for_dpi) {
    Dpi().adjust_window_rect_ex_for_dpi(&r, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
}

// The system's message font at `dpi`.
LOGFONTW MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (Dpi().system_parameters_info_for_dpi &&
      Dpi().system_parameters_info_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return metrics.lfMessageFont;
  }
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    LOGFONTW font = metrics.lfMessageFont;
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    return font;
  }
  LOGFONTW font{};
  font.lfHeight = -MulDiv(12, static_cast<int>(dpi), 96);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, L"Segoe UI", LF_FACESIZE);
  return font;
}

COLORREF ToColorRef(TAlphaColor c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

LPCWSTR CursorResource(TCursor cursor) {
  switch (cursor) {
    case TCursor::crArrow: return IDC_ARROW;
    case TCursor::crHourGlass: return IDC_WAIT;
    case TCursor::crHandPoint: return IDC_HAND;
    case TCursor::crDefault: break;
  }
  return nullptr;
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(0, got)));
  return text;
}

// Memo lines as the edit control shows them: CR LF between lines.
std::string JoinLines(const TStrings& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

bool IsOwnForm(HWND hwnd);

class Win32Backend;

class Win32FormPeer final : public FormPeer {
 public:
  Win32FormPeer(Win32Backend& backend, TForm& form);
  ~Win32FormPeer() override;

  void ControlChanged(TControl& control, Property what) override;
  void FormChanged(Property what) override;
  void Show() override;
  void Hide() override;
  void RunModal() override;
  void EndModal() override;

  HWND Window() const { return hwnd_; }
  UINT WindowDpiValue() const { return dpi_; }
  HWND ControlHandle(const TControl& control) const {
    const auto it = by_model_.find(&control);
    return it == by_model_.end() ? nullptr : natives_[it->second].hwnd;
  }
  static Win32FormPeer* FromWindow(HWND hwnd) {
    return IsOwnForm(hwnd) ? reinterpret_cast<Win32FormPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
  }
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK ImageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  struct Native {
    TControl* model = nullptr;
    HWND hwnd = nullptr;
    std::unique_ptr<Picture> picture;  // image controls
    // The client size (device pixels) when the bounds were set: the anchored
    // edges follow the growth since then.
    SIZE base{};
  };
  // While the peer applies the model's state, notifications that the native
  // controls send are echoes, not user actions.
  struct Applying {
    int& depth;
    explicit Applying(int& d) : depth(d) { ++depth; }
    ~Applying() { --depth; }
  };

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id, int code, HWND from);
  void UserAction(int id, int code, HWND from);
  Native* NativeOf(HWND hwnd);
  Native* NativeOf(int id) {
    const int index = id - kFirstControlId;
    return index >= 0 && index < static_cast<int>(natives_.size()) ? &natives_[index] : nullptr;
  }

  void CreateControls();
  void Apply(Native& n, Property what);
  void ApplyFonts();
  HFONT FontFor(const TFontSettings& settings);
  void ApplyTabOrder();
  void Layout();
  RECT ControlRect(const Native& n, int client_width, int client_height) const;
  void FitComboHeight(const Native& n);
  void SizeToClient(bool keep_centre);
  void Place();
  void RefreshCursor();
  bool SetCursorFor(HWND over, int hit);
  void MoveFocusFrom(HWND hwnd);
  void RestoreFocusTo(HWND hwnd);
  void PaintImage(HWND hwnd, HDC dc);
  int Scale(int logical) const { return MulDiv(logical, static_cast<int>(dpi_), 96); }

  Win32Backend& backend_;
  TForm& form_;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  std::vector<Native> natives_;
  std::unordered_map<const TControl*, size_t> by_model_;
  std::map<std::pair<int, bool>, HFONT> fonts_;  // (size in pixels or 0, underline)
  HWND saved_focus_ = nullptr;
  HWND displaced_from_ = nullptr;  // lost the focus by being disabled or hidden
  HWND displaced_to_ = nullptr;    // and where the focus went
  int applying_ = 0;
  bool destroying_ = false;
  bool shown_once_ = false;
  bool laid_out_ = false;  // the controls have their sizes (fonts can be fitted)
  bool end_modal_ = false;
};

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    // The shell's dialogs and imaging want a single-threaded apartment here.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = &Win32FormPeer::FormProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    // The program's icon is its first icon resource, whatever its name.
    EnumResourceNamesW(instance, RT_GROUP_ICON, &TakeFirstIcon, reinterpret_cast<LONG_PTR>(&form));
    RegisterClassExW(&form);
    WNDCLASSEXW image{};
    image.cbSize = sizeof image;
    image.style = CS_HREDRAW | CS_VREDRAW;
    image.lpfnWndProc = &Win32FormPeer::ImageProc;
    image.hInstance = instance;
    image.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    image.lpszClassName = kImageClass;
    RegisterClassExW(&image);
    WNDCLASSEXW post{};
    post.cbSize = sizeof post;
    post.lpfnWndProc = &Win32Backend::PostProc;
    post.hInstance = instance;
    post.lpszClassName = kPostClass;
    RegisterClassExW(&post);
    post_window_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    SetWindowLongPtrW(post_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  static BOOL CALLBACK TakeFirstIcon(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* f = reinterpret_cast<WNDCLASSEXW*>(param);
    f->hIcon = static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    f->hIconSm = static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return FALSE;
  }

  ~Win32Backend() override {
    if (post_window_) {
      SetWindowLongPtrW(post_window_, GWLP_USERDATA, 0);
      DestroyWindow(post_window_);
    }
    if (com_) CoUninitialize();
  }

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override {
    return std::make_unique<Win32FormPeer>(*this, form);
  }

  void RunEventLoop() override {
    MSG msg;
    while (!quit_) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) break;  // WM_QUIT or an error
      Dispatch(msg);
    }
    quit_ = false;
  }

  void QuitEventLoop() override {
    quit_ = true;
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // wake the loop
  }

  void Post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(posted_mutex_);
      posted_.push_back(std::move(task));
    }
    // A window's message, so that every loop (a message box's too) runs it.
    PostMessageW(post_window_, kRunPosted, 0, 0);
  }

  void ServeEventsUntil(const std::function<bool()>& done) override {
    MSG msg;
    while (!done()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
        return;
      }
      Dispatch(msg);
    }
  }

  void RunPosted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  static LRESULT CALLBACK PostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunPosted) {
      if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) backend->RunPosted();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  void ShowMessageBox(const std::string& text) override {
    const std::wstring caption = Widen(Caption());
    MessageBoxW(OwnerWindow(), Widen(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
  }

  std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) override {
    const std::wstring filter = DialogFilter(request.filter);
    std::wstring file(32768, L'\0');
    const std::wstring initial = Widen(request.file_name);
    std::copy_n(initial.begin(), std::min(initial.size(), file.size() - 1), file.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = OwnerWindow();
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = static_cast<DWORD>(std::max(1, request.filter_index));
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    // No existence check and no overwrite question: the program itself
    // decides what a missing input or an existing output means.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    const BOOL ok = request.kind == FileDialogRequest::Kind::Open ? GetOpenFileNameW(&ofn)
                                                                   : GetSaveFileNameW(&ofn);
    if (!ok) return std::nullopt;
    FileDialogAnswer answer;
    answer.file_name = Narrow(file.c_str());
    answer.filter_index = static_cast<int>(ofn.nFilterIndex);
    return answer;
  }

  // One message on its way: the dialog manager first (Tab, arrows, mnemonics).
  void Dispatch(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && IsOwnForm(root) && IsDialogMessageW(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // The window that owns a box or dialog: the active form, else the main one.
  static HWND OwnerWindow() {
    HWND active = GetActiveWindow();
    if (active && IsOwnForm(active)) return active;
    if (Application && Application->MainForm()) {
      if (HWND main = FormWindow(*Application->MainForm()); main && IsWindowVisible(main)) return main;
    }
    return nullptr;
  }

 private:
  // The application's title: the main window's caption, else the program's name.
  static std::string Caption() {
    if (Application && Application->MainForm() && !Application->MainForm()->Caption().empty()) {
      return Application->MainForm()->Caption();
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return Narrow(name.substr(0, name.rfind(L'.')));
  }

  bool quit_ = false;
  bool com_ = false;
  HWND post_window_ = nullptr;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
};

bool IsOwnForm(HWND hwnd) {
  wchar_t name[32] = {};
  return hwnd && GetClassNameW(hwnd, name, 32) && lstrcmpW(name, kFormClass) == 0;
}

// ---------------------------------------------------------------------------

Win32FormPeer::Win32FormPeer(Win32Backend& backend, TForm& form) : backend_(backend), form_(form) {
  HWND owner = nullptr;
  if (Application && Application->MainForm() && Application->MainForm() != &form) {
    owner = FormWindow(*Application->MainForm());
  }
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  hwnd_ = CreateWindowExW(0, kFormClass, Widen(form.Caption()).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          640, 480, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw Exception("Unable to create the window " + form.Name() + ".");
  dpi_ = WindowDpi(hwnd_);
  try {
    CreateControls();
  } catch (...) {
    // No peer will exist to answer the window's messages.
    destroying_ = true;
    DestroyWindow(hwnd_);
    for (auto& [key, font] : fonts_) DeleteObject(font);
    throw;
  }
  SizeToClient(false);
  laid_out_ = true;
  for (const Native& n : natives_) FitComboHeight(n);
}

Win32FormPeer::~Win32FormPeer() {
  destroying_ = true;
  if (hwnd_) DestroyWindow(hwnd_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
}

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
    HWND hwnd = CreateWindowExW(ex, cls, L"", style, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!hwnd) throw Exception("Unable to create the control " + c.Name() + ".");
    Native n;
    n.model = &c;
    n.hwnd = hwnd;
    if (c.Kind() == ControlKind::ImageControl) n.picture = std::make_unique<Picture>();
    n.base = {Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
    by_model_[&c] = natives_.size();
    natives_.push_back(std::move(n));
  }
  Applying guard(applying_);
  for (Native& n : natives_) {
    if (n.model->Kind() == ControlKind::Memo) SendMessageW(n.hwnd, EM_SETLIMITTEXT, 0, 0);
    for (Property p : {Property::Text, Property::Items, Property::ItemIndex, Property::Checked, Property::Lines,
                       Property::Bitmap}) {
      Apply(n, p);
    }
  }
  ApplyFonts();
  ApplyTabOrder();
}

Win32FormPeer::Native* Win32FormPeer::NativeOf(HWND hwnd) {
  for (Native& n : natives_)
    if (n.hwnd == hwnd) return &n;
  return nullptr;
}

// --- model to window --------------------------------------------------------

void Win32FormPeer::ControlChanged(TControl& control, Property what) {
  const auto it = by_model_.find(&control);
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
      n.base = {client.right, client.bottom};
      Layout();
      break;
    }
    case Property::Visible:
      if (!c.Visible()) MoveFocusFrom(n.hwnd);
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
      style = c.TabOrder() >= 0 ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
      SetWindowLongPtrW(n.hwnd, GWL_STYLE, style);
      ApplyTabOrder();
      break;
    }
    case Property::Text:
      if (c.Kind() == ControlKind::Button || c.Kind() == ControlKind::CheckBox) {
        // Buttons take '&' as a mnemonic marker; ours are plain text.
        std::string text;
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
    case Property::Lines:
      if (auto* memo = dynamic_cast<TMemo*>(&c)) {
        SetWindowTextW(n.hwnd, Widen(JoinLines(memo->Lines())).c_str());
      }
      break;
    case Property::Bitmap:
      if (auto* image = dynamic_cast<TImageControl*>(&c); image && n.picture) {
        const std::string_view png = image->Bitmap();
        n.picture->Decode({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
        InvalidateRect(n.hwnd, nullptr, TRUE);
      }
      break;
    case Property::Caption:
    case Property::ClientSize:
    case Property::AcceptFiles:
      break;
  }
}

void Win32FormPeer::FormChanged(Property what) {
  if (destroying_) return;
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

HFONT Win32FormPeer::FontFor(const TFontSettings& settings) {
  const int pixels = settings.size > 0 ? MulDiv(static_cast<int>(settings.size * 100 + 0.5f), static_cast<int>(dpi_), 9600) : 0;
  const auto key = std::make_pair(pixels, settings.underline);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  LOGFONTW font = MessageFont(dpi_);
  // Font sizes are logical pixels, like every other size of the layout.
  if (pixels > 0) font.lfHeight = -pixels;
  font.lfUnderline = settings.underline ? TRUE : FALSE;
  HFONT handle = CreateFontIndirectW(&font);
  fonts_[key] = handle;
  return handle;
}

void Win32FormPeer::ApplyFonts() {
  // Fonts no control uses any more (an old DPI, an old size) go after the switch.
  std::map<std::pair<int, bool>, HFONT> old;
  old.swap(fonts_);
  for (Native& n : natives_) {
    SendMessageW(n.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(n.model->Font())), TRUE);
  }
  for (auto& [key, font] : old) DeleteObject(font);
  if (laid_out_)
    for (const Native& n : natives_) FitComboHeight(n);
}

void Win32FormPeer::ApplyTabOrder() {
  // The dialog manager moves the focus in Z-order: focusable controls first,
  // in their tab order, then the rest as they were created.
  std::vector<const Native*> order;
  for (const Native& n : natives_)
    if (n.model->TabOrder() >= 0) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(),
                   [](const Native* a, const Native* b) { return a->model->TabOrder() < b->model->TabOrder(); });
  for (const Native& n : natives_)
    if (n.model->TabOrder() < 0) order.push_back(&n);
  HWND after = HWND_TOP;
  for (const Native* n : order) {
    SetWindowPos(n->hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    after = n->hwnd;
  }
}

RECT Win32FormPeer::ControlRect(const Native& n, int client_width, int client_height) const {
  const TControl& c = *n.model;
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

void Win32FormPeer::FitComboHeight(const Native& n) {
  if (n.model->Kind() != ControlKind::ComboBox) return;
  // The selection field's height follows the font; make it the control's
  // height. What CB_GETITEMHEIGHT reports differs between systems, so the
  // field is measured after each try.
  const int want = Scale(n.model->Height());
  auto measure = [&] {
    RECT r;
    GetWindowRect(n.hwnd, &r);
    return static_cast<int>(r.bottom - r.top);
  };
  LRESULT item = SendMessageW(n.hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (item == CB_ERR) return;
  for (int attempt = 0, have = measure(); attempt < 3 && have != want; ++attempt, have = measure()) {
    item += want - have;
    if (item <= 0) return;
    SendMessageW(n.hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
  }
}

void Win32FormPeer::SizeToClient(bool keep_centre) {
  RECT old;
  GetWindowRect(hwnd_, &old);
  RECT r{0, 0, Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
  AdjustForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi_);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = old.left, y = old.top;
  if (keep_centre) {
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
    if (over && (!IsWindowVisible(over) || IsIconic(over))) over = nullptr;
  }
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
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  const bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  end_modal_ = false;
  Show();
  MSG msg;
  while (!end_modal_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    backend_.Dispatch(msg);
  }
  // The owner takes input again before this window hides, so the activation
  // returns to it rather than to another program.
  if (owner_enabled) EnableWindow(owner, TRUE);
}

void Win32FormPeer::EndModal() {
  end_modal_ = true;
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wake the modal loop
}

void Win32FormPeer::RefreshCursor() {
  // Shown at once, not at the next mouse move: a long step usually follows.
  POINT pt;
  if (!GetCursorPos(&pt)) return;
  HWND over = WindowFromPoint(pt);
  if (!over || (over != hwnd_ && !IsChild(hwnd_, over))) return;
  const LRESULT hit = SendMessageW(over, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  SendMessageW(over, WM_SETCURSOR, reinterpret_cast<WPARAM>(over), MAKELPARAM(hit, WM_MOUSEMOVE));
}

bool Win32FormPeer::SetCursorFor(HWND over, int hit) {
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
  if (focus != hwnd && !IsChild(hwnd, focus)) return;
  HWND next = GetNextDlgTabItem(hwnd_, hwnd, FALSE);
  if (!next || next == hwnd) next = hwnd_;
  if (hwnd != displaced_to_) displaced_from_ = hwnd;
  displaced_to_ = next;
  SetFocus(next);
}

void Win32FormPeer::RestoreFocusTo(HWND hwnd) {
  if (hwnd != displaced_from_ || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return;
  HWND focus = GetFocus();
  if (focus == displaced_to_ || (!focus && saved_focus_ == displaced_to_)) {
    if (focus) {
      SetFocus(hwnd);
    } else {
      saved_focus_ = hwnd;  // the window is inactive: it gets the focus back on activation
    }
  }
  displaced_from_ = displaced_to_ = nullptr;
}

void Win32FormPeer::PaintImage(HWND hwnd, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (const Native* n = NativeOf(hwnd); n && n->picture) n->picture->Draw(dc, r, dpi_ / 96.0);
  if (GetFocus() == hwnd) DrawFocusRect(dc, &r);
}

// --- window to model --------------------------------------------------------

void Win32FormPeer::OnCommand(int id, int code, HWND from) {
  if (applying_ || destroying_) return;
  // Nothing may unwind through the system's code that called the window.
  try {
    UserAction(id, code, from);
  } catch (const std::exception& e) {
    MessageBoxW(hwnd_, Widen(e.what()).c_str(), nullptr, MB_OK | MB_ICONERROR);
  } catch (...) {
  }
}

void Win32FormPeer::UserAction(int id, int code, HWND from) {
  Native* n = from ? NativeOf(id) : nullptr;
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
        static_cast<TComboBox&>(c).UserSelect(index == CB_ERR ? -1 : static_cast<int>(index));
      }
      break;
    case ControlKind::Edit:
      if (code == EN_CHANGE) static_cast<TEdit&>(c).UserSetText(Narrow(WindowText(from)));
      break;
    case ControlKind::Memo:
      if (code == EN_CHANGE) static_cast<TMemo&>(c).UserSetText(Narrow(WindowText(from)));
      break;
    case ControlKind::Label:
      if (code == STN_CLICKED) static_cast<TLabel&>(c).UserClick();
      break;
    case ControlKind::ImageControl:
      break;
  }
}

LRESULT CALLBACK Win32FormPeer::FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* peer = static_cast<Win32FormPeer*>(create->lpCreateParams);
    peer->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  }
  auto* peer = reinterpret_cast<Win32FormPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!peer) return DefWindowProcW(hwnd, msg, wp, lp);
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
      if (!destroying_) form_.UserClose();
      return 0;
    case WM_DROPFILES: {
      // Taken out of the drop first; the handler may show a message box.
      HDROP drop = reinterpret_cast<HDROP>(wp);
      std::vector<std::string> files;
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        if (DragQueryFileW(drop, i, name.data(), length + 1) == length) files.push_back(Narrow(name.c_str()));
      }
      DragFinish(drop);
      if (!destroying_) {
        try {
          form_.UserDropFiles(files);
        } catch (...) {
        }
      }
      return 0;
    }
    case WM_SIZE:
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
      if (SetCursorFor(reinterpret_cast<HWND>(wp), static_cast<short>(LOWORD(lp)))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC: {
      const Native* n = NativeOf(reinterpret_cast<HWND>(lp));
      if (n && n->model->Kind() == ControlKind::Label && n->model->Font().color != claNull) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, ToColorRef(n->model->Font().color));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
    case WM_DPICHANGED: {
      const UINT old_dpi = dpi_;
      dpi_ = LOWORD(wp);
      for (Native& n : natives_)
        n.base = {MulDiv(n.base.cx, static_cast<int>(dpi_), static_cast<int>(old_dpi)),
                  MulDiv(n.base.cy, static_cast<int>(dpi_), static_cast<int>(old_dpi))};
      ApplyFonts();
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      for (const Native& n : natives_) FitComboHeight(n);
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (wp == SPI_SETNONCLIENTMETRICS) ApplyFonts();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Win32FormPeer::ImageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Win32FormPeer* peer = FromWindow(GetParent(hwnd));
  switch (msg) {
    case WM_ERASEBKGND:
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
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_LBUTTONDOWN:
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::unique_ptr<Backend> CreateWin32Backend() { return std::make_unique<Win32Backend>(); }

namespace {
Win32FormPeer* PeerOf(const TForm& form) { return dynamic_cast<Win32FormPeer*>(form.Peer()); }
}  // namespace

HWND FormWindow(const TForm& form) {
  const Win32FormPeer* peer = PeerOf(form);
  return peer ? peer->Window() : nullptr;
}

HWND ControlWindow(const TControl& control) {
  const Win32FormPeer* peer = control.Owner() ? PeerOf(*control.Owner()) : nullptr;
  return peer ? peer->ControlHandle(control) : nullptr;
}

UINT FormDpi(const TForm& form) {
  const Win32FormPeer* peer = PeerOf(form);
  return peer ? peer->WindowDpiValue() : 96;
}

}  // namespace win32
}  // namespace vesmira::widgets
