#include "widgets/win32/text.h"

#include <windows.h>

namespace vesmira::widgets::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring DialogFilter(std::string_view filter) {
  std::wstring out = Widen(filter);
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  // An odd number of parts leaves a description without a pattern: drop it,
  // the dialog would otherwise read past the list.
  size_t parts = out.empty() ? 0 : 1;
  for (wchar_t c : out) parts += c == L'\0';
  if (parts % 2 == 1) out.resize(out.rfind(L'\0') == std::wstring::npos ? 0 : out.rfind(L'\0'));
  if (!out.empty()) out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace vesmira::widgets::win32
