#pragma once
// What the Win32 back end's own files share: the backend, the form peer and a
// few helpers. Nothing outside widgets/win32 includes it.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "widgets/backend.h"
#include "widgets/controls.h"
#include "widgets/form.h"
#include "widgets/posted_tasks.h"
#include "widgets/win32/image.h"

namespace vesmira::widgets::win32 {

inline constexpr wchar_t kFormClass[] = L"VesmiraForm";
inline constexpr wchar_t kImageClass[] = L"VesmiraImage";
// Control identifiers start above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape.
inline constexpr int kFirstControlId = 1000;

// Whether `hwnd` is one of our forms' windows.
bool IsOwnForm(HWND hwnd);

// DPI and fonts (dpi_fonts.cpp).
UINT WindowDpi(HWND hwnd);
void AdjustForDpi(RECT& r, DWORD style, DWORD ex_style, UINT dpi);
// The system's message font at `dpi`.
LOGFONTW MessageFont(UINT dpi);

class Win32FormPeer;

class Win32Backend final : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override;
  void RunEventLoop() override;
  void QuitEventLoop() override;
  void Post(std::function<void()> task) override;
  void ServeEventsUntil(const std::function<bool()>& done) override;
  // dialogs.cpp
  void ShowMessageBox(const std::string& text) override;
  std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) override;

 private:
  static BOOL CALLBACK TakeFirstIcon(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param);
  static LRESULT CALLBACK PostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Dispatch(MSG& msg);

  bool quit_ = false;
  bool com_ = false;
  int running_posted_ = 0;
  const DWORD thread_ = GetCurrentThreadId();
  HWND post_window_ = nullptr;
  PostedTasks posted_;
};

// One form's window and its controls' windows. The window's own handling is
// in form_window.cpp, the controls' in controls.cpp, DPI and fonts in
// dpi_fonts.cpp.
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

  // form_window.cpp
  void Destroy();
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Layout();
  RECT ControlRect(const Native& n, int client_width, int client_height) const;
  void SizeToClient(bool keep_centre);
  void Place();
  void RefreshCursor();
  bool SetCursorFor(HWND over, int hit);
  void MoveFocusFrom(HWND hwnd);
  void RestoreFocusTo(HWND hwnd);

  // controls.cpp
  void CreateControls();
  Native* NativeOf(HWND hwnd);
  Native* NativeOf(int id) {
    const int index = id - kFirstControlId;
    return index >= 0 && index < static_cast<int>(natives_.size()) ? &natives_[index] : nullptr;
  }
  void Apply(Native& n, Property what);
  void ApplyTabOrder();
  void OnCommand(int id, int code, HWND from);
  void UserAction(int id, int code, HWND from);
  // The brush for a label with a colour of its own; null for the rest.
  HBRUSH ColourLabel(HWND label, HDC dc);
  void PaintImage(HWND hwnd, HDC dc);

  // dpi_fonts.cpp
  HFONT FontFor(const TFontSettings& settings);
  void ApplyFonts();
  void FitComboHeight(const Native& n);
  void DpiChanged(UINT dpi, const RECT& suggested);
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

}  // namespace vesmira::widgets::win32
