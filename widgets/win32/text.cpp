#include "widgets/win32/text.h"

#include "platform/utf16.h"
#include "widgets/dialogs.h"

namespace vesmira::widgets::win32 {

std::wstring Widen(std::string_view utf8) {
  std::wstring out;
  platform::Utf8ToUtf16Lossy(utf8, &out);
  return out;
}

std::string Narrow(std::wstring_view utf16) { return platform::Utf16ToUtf8(utf16); }

std::wstring DialogFilter(std::string_view filter) {
  // The pairs as the model reads them, so every back end offers the same list.
  std::wstring out;
  for (const FilterEntry& entry : ParseFilter(filter)) {
    out += Widen(entry.description);
    out.push_back(L'\0');
    out += Widen(entry.patterns);
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

}  // namespace vesmira::widgets::win32
