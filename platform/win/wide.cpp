/*
 * Converts between UTF-8 and wide text through the shared UTF-16 routines, refusing text that
 * would change at a system call, and turns system error codes into readable messages.
 */
#include "platform/win/wide.h"

#include "platform/utf16.h"

namespace vesmira::platform::win {

bool ToWide(const std::string& utf8, std::wstring* wide) {
  // A NUL inside the text would cut the name short at the system call.
  if (!Utf8ToUtf16(utf8, wide)) return false;
  if (wide->find(L'\0') == std::wstring::npos) return true;
  // The output is cleared so that no cut-short name is left for a caller to use.
  wide->clear();
  return false;
}

std::string ToUtf8(const wchar_t* wide, std::size_t length) { return Utf16ToUtf8(std::wstring_view(wide, length)); }

std::string ToUtf8(const std::wstring& wide) { return Utf16ToUtf8(std::wstring_view(wide)); }

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = ToUtf8(text, n);
  if (text) LocalFree(text);
  // Trailing line breaks, spaces and full stops are trimmed so the text can sit inside a longer
  // message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  // This covers a code for which the system has no text.
  if (out.empty()) out = "System error " + std::to_string(code);
  return out;
}

}  // namespace vesmira::platform::win
