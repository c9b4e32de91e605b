#pragma once
// The names people type for a charset: iconv's and ICU's common aliases.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conversion/charsets/charsets.h"

namespace vesmira {

// Any alias, any case, with or without '-', '_' or spaces ("latin7",
// "cp-1257", "ibm775", "utf8", ...).
std::optional<Charset> FindCharset(std::string_view name);
// The canonical name first, then the aliases as iconv and ICU spell them.
std::span<const std::string_view> CharsetAliases(Charset c);
// The known name nearest to `unknown`, or empty when none is near.
std::string NearestCharsetName(std::string_view unknown);
// A charset people name that holds no Lithuanian letters ("latin1",
// "CP-1252", "koi8-r"), in the same spellings as FindCharset.
bool IsForeignCharsetName(std::string_view name);

// Edits (insert, delete, replace) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace vesmira
