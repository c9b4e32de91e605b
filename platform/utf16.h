#pragma once
// The program's one UTF-8 <-> UTF-16 pair.
//
// Windows names are strings of 16-bit units that need not be valid UTF-16: a
// lone surrogate is a legal character of a file name there. So that every
// name the system gives comes back to it as the same name, a lone surrogate
// travels in UTF-8 as its own three-byte form (ED A0 80 to ED BF BF), never as
// U+FFFD, which would name some other file.
#include <string>
#include <string_view>

namespace vesmira::platform {

// UTF-16 to UTF-8: a surrogate pair as one four-byte character, a lone
// surrogate as its three-byte form. Never fails.
std::string Utf16ToUtf8(std::u16string_view text);

// For text that must be valid UTF-8 (a file's content on the screen): a lone
// surrogate becomes U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view text);

// UTF-8 to UTF-16. False, with `out` empty, for anything Utf16ToUtf8 never
// writes: a byte that starts no character, a cut or overlong sequence, a code
// above U+10FFFF, and the three-byte forms of a high and then a low surrogate
// (that character has a four-byte form). So each text has one UTF-16 form and
// comes back from it byte for byte.
bool Utf8ToUtf16(std::string_view text, std::u16string* out);

// For text that is only shown: each piece Utf8ToUtf16 refuses becomes one
// U+FFFD (the longest piece that could still have begun a character, as
// Unicode recommends), and the rest is decoded as above.
void Utf8ToUtf16Lossy(std::string_view text, std::u16string* out);

#ifdef _WIN32
// The same over Windows' own wide text (wchar_t is 16 bits there).
std::string Utf16ToUtf8(std::wstring_view text);
bool Utf8ToUtf16(std::string_view text, std::wstring* out);
void Utf8ToUtf16Lossy(std::string_view text, std::wstring* out);
#endif

}  // namespace vesmira::platform
