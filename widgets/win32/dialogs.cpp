// The message box and the common file dialogs.
#include <windows.h>

#include <commdlg.h>

#include <algorithm>

#include "platform/system.h"
#include "widgets/application.h"
#include "widgets/win32/backend_internal.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

// The window that owns a box or dialog: the active form, else the main one.
HWND OwnerWindow() {
  HWND active = GetActiveWindow();
  if (active && IsOwnForm(active)) return active;
  if (Application && Application->MainForm()) {
    if (HWND main = FormWindow(*Application->MainForm()); main && IsWindowVisible(main)) return main;
  }
  return nullptr;
}

// The application's title: the main window's caption, else the program's name.
std::string Caption() {
  if (Application && Application->MainForm() && !Application->MainForm()->Caption().empty()) {
    return Application->MainForm()->Caption();
  }
  const std::string name = platform::ExtractFileName(platform::ProgramPath());
  return name.substr(0, name.rfind('.'));
}

}  // namespace

void Win32Backend::ShowMessageBox(const std::string& text) {
  const std::wstring caption = Widen(Caption());
  MessageBoxW(OwnerWindow(), Widen(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

std::optional<FileDialogAnswer> Win32Backend::RunFileDialog(const FileDialogRequest& request) {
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
  const BOOL ok = request.kind == FileDialogRequest::Kind::Open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  if (!ok) return std::nullopt;
  FileDialogAnswer answer;
  answer.file_name = Narrow(file.c_str());
  answer.filter_index = static_cast<int>(ofn.nFilterIndex);
  return answer;
}

}  // namespace vesmira::widgets::win32
