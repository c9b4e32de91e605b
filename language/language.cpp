#include "language/language.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vesmira::language {
namespace {

// "lt", "lt_LT", "lt_LT.UTF-8", "lt@euro": the language part decides.
std::string_view LanguagePart(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@"));
}

}  // namespace

Language LanguageFromEnvironment(const std::function<const char*(const char*)>& get) {
  auto value = [&](const char* name) -> std::string_view {
    const char* v = get(name);
    return v != nullptr ? v : "";
  };
  std::string_view locale = value("LC_ALL");
  if (locale.empty()) locale = value("LC_MESSAGES");
  if (locale.empty()) locale = value("LANG");
  // gettext ignores LANGUAGE under the C locale: such a program speaks English.
  if (locale.empty() || locale == "C" || locale == "POSIX") return Language::kEnglish;
  // LANGUAGE lists languages in order of preference; the first that we have
  // wins, English being the texts as written.
  std::string_view list = value("LANGUAGE");
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view entry = LanguagePart(list.substr(0, colon));
    if (entry == "lt") return Language::kLithuanian;
    if (entry == "en" || entry == "C") return Language::kEnglish;
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  return LanguagePart(locale) == "lt" ? Language::kLithuanian : Language::kEnglish;
}

Language UserLanguage() {
  static const Language language = [] {
#ifdef _WIN32
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_LITHUANIAN ? Language::kLithuanian : Language::kEnglish;
#else
    return LanguageFromEnvironment([](const char* name) { return std::getenv(name); });
#endif
  }();
  return language;
}

}  // namespace vesmira::language
