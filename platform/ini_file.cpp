/*
 * Keeps an INI file as a list of lines that hold their own text and line break, so Serialize gives
 * back the same bytes for every line left alone. Classify tags each line as a section header, a
 * key or other. Find picks the first matching section and the first matching key inside it. Each
 * read loads the file afresh. WriteString checks the names, takes the WriteLock, loads the file,
 * changes or inserts one line and writes the whole document back through WriteFileSafely.
 */
#include "platform/ini_file.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "language/texts.h"
#include "platform/file_io.h"

namespace vesmira::platform {
namespace {

#ifdef _WIN32
// Used only when the file holds no line break yet; otherwise DocumentEol reuses the file's own.
constexpr const char* kNewFileEol = "\r\n";
#else
constexpr const char* kNewFileEol = "\n";
#endif

constexpr const char* kBlanks = " \t\r\v\f";
constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters only: the UTF-8 bytes of 'Ą' and 'ą' differ, so such names must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

enum class Kind { kOther, kSection, kKey };

struct Line {
  std::string text;  // without its line break
  const char* eol = "";  // "\r\n", "\n", or "" for a last line without one
  Kind kind = Kind::kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed, quotes kept
};

void Classify(Line* line) {
  const std::string t = Trim(line->text);
  if (t.empty() || t[0] == ';' || t[0] == '#') return;
  if (t[0] == '[') {
    // The last ']' closes the name: "[a]b]" names section "a]b", and text after it is dropped.
    const auto close = t.rfind(']');
    if (close != std::string::npos) {
      line->kind = Kind::kSection;
      line->name = Trim(t.substr(1, close - 1));
      return;
    }
  }
  // A '[' line without ']' may still be a key: "[a=1" gives key "[a".
  const auto eq = t.find('=');
  if (eq == std::string::npos) return;
  line->kind = Kind::kKey;
  line->name = Trim(t.substr(0, eq));
  line->value = Trim(t.substr(eq + 1));
}

struct Document {
  std::string bom;
  std::vector<Line> lines;
};

Document Parse(const std::string& content) {
  Document doc;
  std::size_t pos = 0;
  // The byte-order mark is set aside and written back first by Serialize, so it never joins the
  // first line's name.
  if (content.compare(0, 3, kUtf8Bom) == 0) {
    doc.bom = kUtf8Bom;
    pos = 3;
  }
  // "a\nb" gives two lines, the second with eol ""; "a\n" gives one line, and empty content gives
  // none.
  while (pos < content.size()) {
    Line line;
    const auto nl = content.find('\n', pos);
    if (nl == std::string::npos) {
      line.text = content.substr(pos);
      pos = content.size();
    } else if (nl > pos && content[nl - 1] == '\r') {
      line.text = content.substr(pos, nl - 1 - pos);
      line.eol = "\r\n";
      pos = nl + 1;
    } else {
      line.text = content.substr(pos, nl - pos);
      line.eol = "\n";
      pos = nl + 1;
    }
    Classify(&line);
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out = doc.bom;
  for (const Line& line : doc.lines) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

// The first line break in the file decides; a file with none gets kNewFileEol.
const char* DocumentEol(const Document& doc) {
  for (const Line& line : doc.lines) {
    if (*line.eol != '\0') return line.eol;
  }
  return kNewFileEol;
}

struct Found {
  std::optional<std::size_t> section;  // header line of the first matching section
  std::optional<std::size_t> key;      // first matching key line inside it
  std::size_t section_end = 0;         // one past the section's last line
};

Found Find(const Document& doc, const std::string& section, const std::string& key) {
  Found found;
  const auto& lines = doc.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kSection && SameName(lines[i].name, section)) {
      found.section = i;
      break;
    }
  }
  if (!found.section) return found;
  std::size_t i = *found.section + 1;
  for (; i < lines.size() && lines[i].kind != Kind::kSection; ++i) {
    if (!found.key && lines[i].kind == Kind::kKey && SameName(lines[i].name, key)) found.key = i;
  }
  // For lines "[s]", "a=1", ";x", "[t]" and key a: section 0, key 1, section_end 3. A later "[s]"
  // is never searched.
  found.section_end = i;
  return found;
}

enum class Load { kOk, kMissing, kUnreadable };

// Reads the file as it is now. A missing file is an empty document.
Load LoadDocument(const std::string& path, Document* doc, std::string* reason) {
  *doc = Document{};
  // A missing file is no failure: reads give defaults and a write creates it.
  if (!PathExists(path)) return Load::kMissing;
  std::string content;
  std::string why;
  // A limit one byte over lets a file of exactly kMaxFileBytes load, and lets one byte more reach
  // the size test below. Larger files stop inside ReadWholeFile with its own reason.
  if (!ReadWholeFile(path, &content, &why, IniFile::kMaxFileBytes + 1)) {
    *reason = language::TrFormat("the file cannot be read ({0})", {why});
    return Load::kUnreadable;
  }
  if (content.size() > IniFile::kMaxFileBytes) {
    *reason = language::Tr(N_("the file is larger than 1 MiB"));
    return Load::kUnreadable;
  }
  if (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0) {
    *reason = language::Tr(N_("the file is in UTF-16, which this program does not edit"));
    return Load::kUnreadable;
  }
  *doc = Parse(content);
  return Load::kOk;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string WriteError(const std::string& path, const std::string& reason) {
  return language::TrFormat("Unable to write file \"{0}\": {1}", {path, reason});
}

}  // namespace

bool ParseIniInteger(const std::string& text, int* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  // "0x" alone passes here but leaves no digits, so the next test refuses it, as it does "", "+"
  // and "-".
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  // One past the largest magnitude: 2^31 is allowed only for a negative value.
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    // Checked after every digit, so magnitude stays far inside 64 bits. A blank or any other
    // character fails above.
    if (magnitude > limit) return false;
  }
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  *value = static_cast<int>(signed_value);
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  Document doc;
  std::string reason;
  if (LoadDocument(path_, &doc, &reason) != Load::kOk) return default_value;
  const Found found = Find(doc, Trim(section), Trim(key));
  if (!found.key) return default_value;
  std::string value = doc.lines[*found.key].value;
  // Stripped only when both ends hold the same quote: 'abc' gives abc, two quotes alone give empty
  // text, and "abc' stays as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int default_value) const {
  // A marker that no value can hold tells "missing" from any text.
  static const std::string kMissing("\n");
  // Quotes are already stripped, so '42' reads as 42.
  const std::string text = ReadString(section, key, kMissing);
  int value;
  if (text == kMissing || !ParseIniInteger(text, &value)) return default_value;
  return value;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool default_value) const {
  // "yes" is no integer and gives the default; "0x10" and "-1" give true.
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

bool IniFile::WriteString(const std::string& section_in, const std::string& key_in,
                          const std::string& value, std::string* error) {
  const std::string section = Trim(section_in);
  const std::string key = Trim(key_in);
  std::string reason;
  // Checked before the lock, so a refused name never touches the file. In a key, a line break, '='
  // or a leading ';', '#' or '[' would read back as a different line.
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string::npos) {
    reason = language::Tr(N_("invalid section name"));
  } else if (key.empty() || HasLineBreak(key) || key.find('=') != std::string::npos ||
             key[0] == ';' || key[0] == '#' || key[0] == '[') {
    reason = language::Tr(N_("invalid key name"));
  } else if (HasLineBreak(value)) {
    reason = language::Tr(N_("a value cannot hold a line break"));
  }
  if (!reason.empty()) {
    if (error) *error = WriteError(path_, reason);
    return false;
  }

  // Another copy of the program may be writing other keys: read, change and
  // write back under one lock, or one of the two writes is lost.
  WriteLock lock;
  if (!lock.Acquire(path_, &reason)) {
    if (error) *error = WriteError(path_, reason);
    return false;
  }
  Document doc;
  // kMissing goes on with an empty document.
  if (LoadDocument(path_, &doc, &reason) == Load::kUnreadable) {
    if (error) *error = WriteError(path_, reason);
    return false;
  }
  const char* const eol = DocumentEol(doc);
  auto& lines = doc.lines;
  const Found found = Find(doc, section, key);

  auto make_line = [&](std::string text) {
    Line line;
    line.text = std::move(text);
    line.eol = eol;
    Classify(&line);
    return line;
  };

  if (found.key) {
    Line& line = lines[*found.key];
    // The name keeps its case from the file and its spacing is dropped: "  Width = 10" set to 20
    // becomes "Width=20". Blanks around the value are written but trimmed on reading.
    line.text = line.name + "=" + value;
    Classify(&line);
  } else if (found.section) {
    // After the section's last key line, or right after its header.
    std::size_t at = *found.section;
    // Blank and comment lines after the last key stay after the new one.
    for (std::size_t i = *found.section + 1; i < found.section_end; ++i) {
      if (lines[i].kind == Kind::kKey) at = i;
    }
    // A last line without a break gets one, or the new line would join it.
    if (*lines[at].eol == '\0') lines[at].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + 1), make_line(key + "=" + value));
  } else {
    if (!lines.empty()) {
      if (*lines.back().eol == '\0') lines.back().eol = eol;
      // A blank line separates the new section from the text above, unless one is already there.
      if (!Trim(lines.back().text).empty()) lines.push_back(make_line(""));
    }
    // An empty file thus becomes "[s]" and "k=v".
    lines.push_back(make_line("[" + section + "]"));
    lines.push_back(make_line(key + "=" + value));
  }

  const std::string content = Serialize(doc);
  if (content.size() > kMaxFileBytes) {
    // It could never be read back.
    if (error) *error = WriteError(path_, "the file would grow past 1 MiB");
    return false;
  }
  // The lock is released only when it is destroyed on return, after the file has been replaced.
  if (!WriteFileSafely(path_, content, &reason)) {
    if (error) *error = WriteError(path_, reason);
    return false;
  }
  return true;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value,
                           std::string* error) {
  // std::to_string gives plain decimal that ParseIniInteger reads back, e.g. "-5".
  return WriteString(section, key, std::to_string(value), error);
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value,
                        std::string* error) {
  return WriteString(section, key, value ? "1" : "0", error);
}

}  // namespace vesmira::platform
