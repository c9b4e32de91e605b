#pragma once
// Every text a person reads goes through Tr(): the Lithuanian catalogue
// (language/lt.po) under a Lithuanian user, the text as written otherwise.
// The build fails when a marked text has no translation.
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the catalogue where it is defined; it is translated with
// Tr() where it is shown.
#define N_(text) text

namespace vesmira::language {

// The text in the user's language. A text that is not in the catalogue (a
// name, a number, a system's own message) comes back as it is.
std::string Tr(std::string_view text);
// The Lithuanian of a text, or nothing when the catalogue lacks it.
const char* LithuanianOf(std::string_view text);

// The pattern with {0}, {1}, ... replaced by the arguments in that order
// (a translation may move them).
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);
// Tr() and Format() in one.
inline std::string TrFormat(std::string_view pattern, std::initializer_list<std::string_view> args) {
  return Format(Tr(pattern), args);
}

// The system's description of an error number, in the user's language.
std::string ErrorText(int error_number);

}  // namespace vesmira::language
