#pragma once
// Which language the person reads: Lithuanian, or the texts as written
// (English). Found once per process and the same for every part of it.
#include <functional>

namespace vesmira::language {

enum class Language { kEnglish, kLithuanian };

// On Windows the user's interface language; elsewhere LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG, read as gettext reads them.
Language UserLanguage();
inline bool Lithuanian() { return UserLanguage() == Language::kLithuanian; }

// gettext's reading of the environment, over any environment.
Language LanguageFromEnvironment(const std::function<const char*(const char*)>& get);

}  // namespace vesmira::language
