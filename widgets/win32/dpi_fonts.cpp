// DPI: the system's figures (looked up, as older Windows lacks the calls),
// the fonts made for the window's DPI, and a move to a screen with another.
#include <windows.h>

#include <commctrl.h>

#include "widgets/win32/backend_internal.h"

namespace vesmira::widgets::win32 {
namespace {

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

}  // namespace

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

// The window moved to a screen with another DPI: the system suggests the
// window's new place and size; the layout and the fonts follow.
void Win32FormPeer::DpiChanged(UINT dpi, const RECT& suggested) {
  const UINT old_dpi = dpi_;
  dpi_ = dpi;
  for (Native& n : natives_)
    n.base = {MulDiv(n.base.cx, static_cast<int>(dpi_), static_cast<int>(old_dpi)),
              MulDiv(n.base.cy, static_cast<int>(dpi_), static_cast<int>(old_dpi))};
  ApplyFonts();
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  for (const Native& n : natives_) FitComboHeight(n);
}

}  // namespace vesmira::widgets::win32
