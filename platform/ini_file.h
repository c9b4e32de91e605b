#pragma once
// A Windows-style INI file, read and written one key at a time like the
// system's private-profile functions: every read looks at the file as it is
// now, every write re-reads it and replaces it whole through the safe writer,
// holding a lock that other copies of the program wait for, so none loses
// another's keys. A write that would take the file past kMaxFileBytes (which
// could then never be read back) is refused.
//
// Section and key names match without regard to ASCII case; blanks around
// names and values are trimmed; one pair of matching quotes around a value is
// removed on reading; the first matching section and key win. Comment lines
// (";" or "#"), blank lines, unknown keys and sections stay as they are, in
// their order, with the file's own line endings (a new file gets CRLF on
// Windows and LF elsewhere).
//
// A file that cannot be read, is larger than kMaxFileBytes or starts with a
// UTF-16 byte-order mark reads as empty (every read gives its default); a
// write to such a file fails rather than replace content it could not read.
#include <cstddef>
#include <string>

namespace vesmira::platform {

class IniFile {
 public:
  static constexpr std::size_t kMaxFileBytes = 1u << 20;

  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // Decimal, or hexadecimal after "0x"/"0X", with an optional sign. Text that
  // is not a whole 32-bit integer gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int default_value) const;
  // Read as an integer (default 1 or 0); true when nonzero.
  bool ReadBool(const std::string& section, const std::string& key, bool default_value) const;

  // False with a message naming the file when the value cannot be written.
  // Names and values holding a line break (or a name holding "=" or "]" or
  // starting a comment) are refused: they would change the file's structure.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                   std::string* error);
  bool WriteInteger(const std::string& section, const std::string& key, int value,
                    std::string* error);
  // Written as "1" or "0".
  bool WriteBool(const std::string& section, const std::string& key, bool value,
                 std::string* error);

 private:
  std::string path_;
};

// The integer rule of ReadInteger on a trimmed text; false when it is not one.
bool ParseIniInteger(const std::string& text, int* value);

}  // namespace vesmira::platform
