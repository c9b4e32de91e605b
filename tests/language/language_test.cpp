// Which language a person reads, from the environment as gettext reads it,
// and the catalogue's patterns.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "language/language.h"
#include "language/texts.h"

namespace vesmira::language {
namespace {

TEST(LanguageTest, TheEnvironmentIsReadAsGettextReadsIt) {
  using E = std::map<std::string, std::string>;
  const struct {
    E env;
    Language expected;
  } cases[] = {
      {{}, Language::kEnglish},
      {{{"LANG", "lt_LT.UTF-8"}}, Language::kLithuanian},
      {{{"LANG", "lt"}}, Language::kLithuanian},
      {{{"LANG", "lt_LT@euro"}}, Language::kLithuanian},
      {{{"LANG", "en_US.UTF-8"}}, Language::kEnglish},
      {{{"LANG", "lv_LV.UTF-8"}}, Language::kEnglish},  // a language we do not have
      {{{"LANG", "C.UTF-8"}}, Language::kEnglish},
      // LC_ALL before LC_MESSAGES before LANG.
      {{{"LANG", "lt_LT.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, Language::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "lt_LT.UTF-8"}}, Language::kLithuanian},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "lt_LT.UTF-8"}, {"LANG", "lt_LT.UTF-8"}}, Language::kEnglish},
      {{{"LC_ALL", ""}, {"LANG", "lt_LT.UTF-8"}}, Language::kLithuanian},
      // LANGUAGE's list: the first language we have wins...
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "lt"}}, Language::kLithuanian},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:fr:lt_LT:en"}}, Language::kLithuanian},
      {{{"LANG", "lt_LT.UTF-8"}, {"LANGUAGE", "en_GB:lt"}}, Language::kEnglish},
      {{{"LANG", "lt_LT.UTF-8"}, {"LANGUAGE", "de"}}, Language::kLithuanian},
      // ... but not under the C locale, where gettext ignores it.
      {{{"LANGUAGE", "lt"}}, Language::kEnglish},
      {{{"LC_ALL", "C"}, {"LANG", "lt_LT.UTF-8"}, {"LANGUAGE", "lt"}}, Language::kEnglish},
      {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "lt"}}, Language::kEnglish},
  };
  for (const auto& c : cases) {
    const auto get = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(LanguageFromEnvironment(get), c.expected) << shown;
  }
}

TEST(LanguageTest, PatternsTakeTheirArgumentsWhereverTheTranslationPutsThem) {
  EXPECT_EQ(Format("Memory available to {0}: {1}", {"Linux", "12 MB"}), "Memory available to Linux: 12 MB");
  EXPECT_EQ(Format("{1} before {0}", {"a", "b"}), "b before a");
  // An argument is never read as a pattern, and a stray brace stays.
  EXPECT_EQ(Format("{0} {", {"{1}"}), "{1} {");
  EXPECT_EQ(Format("{5}", {"a"}), "{5}");
}

TEST(LanguageTest, TheCatalogueHasTheLithuanianAndKeepsTheArguments) {
  EXPECT_STREQ(LithuanianOf("Convert"), "Konvertuoti");
  EXPECT_STREQ(LithuanianOf("No such file or directory"), "Toks failas ar aplankas neegzistuoja");
  EXPECT_EQ(LithuanianOf("UTF-8"), nullptr);  // a name is not in it
  EXPECT_EQ(Format(LithuanianOf("Memory available to {0}: {1}"), {"Linux", "12 MB"}), "Laisva Linux atmintis: 12 MB");
}

}  // namespace
}  // namespace vesmira::language
