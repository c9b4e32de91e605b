#include "platform/win/wide.h"

#include <climits>

namespace vesmira::platform::win {

bool ToWide(const std::string& utf8, std::wstring* wide) {
  wide->clear();
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  const int in = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<std::size_t>(n));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide->data(), n) != n) {
    wide->clear();
    return false;
  }
  // A NUL inside the text would cut the name short at the system call.
  return wide->find(L'\0') == std::wstring::npos;
}

std::string ToUtf8(const wchar_t* wide, std::size_t length) {
  if (length == 0 || length > INT_MAX) return {};
  const int in = static_cast<int>(length);
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, in, out.data(), n, nullptr, nullptr);
  return out;
}

std::string ToUtf8(const std::wstring& wide) { return ToUtf8(wide.data(), wide.size()); }

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = ToUtf8(text, n);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "System error " + std::to_string(code);
  return out;
}

}  // namespace vesmira::platform::win
