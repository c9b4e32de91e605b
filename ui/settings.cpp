/*
 * Reads and writes the main window's remembered choices as keys of one INI section. Each integer
 * key has a default and a range, and a stored number outside that range reads as the default, both
 * when loading and when a save compares values. The naming mode's upper bound depends on the
 * eFormFiller value, so the load reads that value first. A save writes only the keys that changed,
 * makes the settings folder once before its first write, and stops at the first write that fails.
 */
#include "ui/settings.h"

#include <string>

#include "language/texts.h"
#include "platform/ini_file.h"
#include "platform/settings_folder.h"
#include "platform/system.h"

namespace vesmira {
namespace {

constexpr const char* kSection = "Vesmira";

// One integer key: its name, its default and its usual range. Callers pass their own upper bound,
// because the naming list can be longer.
struct IntKey {
  const char* name;
  int default_value;
  int min, max;
};
constexpr IntKey kInputCharset{"input_charset_select", 4, 0, 5};
constexpr IntKey kOutputCharset{"output_charset_select", 6, 0, 6};
constexpr IntKey kNamingMode{"autofilenaming_charset_select", 0, 0, 1};
constexpr const char* kOpenAfter = "open_file_after_conversion_select";
constexpr const char* kAutodetect = "input_file_autodetect_charset_select";
constexpr const char* kEFormFiller = "eFormFiller";

// A number outside its list cannot be selected: the key's default stands in.
int ReadInList(const platform::IniFile& ini, const IntKey& key, int max) {
  const int value = ini.ReadInteger(kSection, key.name, key.default_value);
  // For example, an input charset stored as 9 is above 5, so it reads as 4.
  return (value < key.min || value > max) ? key.default_value : value;
}

// The naming list holds the third rule only in eFormFiller mode.
int NamingMax(int eformfiller) { return eformfiller == 1 ? 2 : kNamingMode.max; }

}  // namespace

std::string SettingsPath() { return platform::SettingsPathFor(platform::ProgramPath()); }

Settings LoadSettings(const std::string& path) {
  const platform::IniFile ini(path);
  Settings s;
  s.input_charset = ReadInList(ini, kInputCharset, kInputCharset.max);
  s.output_charset = ReadInList(ini, kOutputCharset, kOutputCharset.max);
  const int naming = ini.ReadInteger(kSection, kNamingMode.name, kNamingMode.default_value);
  s.open_after = ini.ReadBool(kSection, kOpenAfter, false);
  s.autodetect = ini.ReadBool(kSection, kAutodetect, false);
  s.eformfiller = ini.ReadInteger(kSection, kEFormFiller, 0);
  // This check runs after eFormFiller is read because the bound comes from it: a stored 2 stays 2
  // when eFormFiller is 1 and becomes 0 otherwise.
  s.naming_mode = (naming < kNamingMode.min || naming > NamingMax(s.eformfiller))
                      ? kNamingMode.default_value
                      : naming;
  return s;
}

bool SaveSettings(const std::string& path, const Settings& remembered, std::string* error) {
  platform::IniFile ini(path);
  // Shared by every write, so the folders are made at most once per save and not at all when
  // nothing differs.
  bool folder_made = false;
  // Compares with what a load would give now, so a text that reads as the
  // remembered value (a default, "0x3", "2" for true) stays as it is.
  auto write_if_changed = [&](bool differs, auto write) {
    if (!differs) return true;
    if (!folder_made) {
      std::string failed;
      // On failure, `failed` receives the folder that could not be made, and the message names
      // that folder.
      if (!platform::MakeFoldersFor(path, &failed)) {
        if (error) *error = language::TrFormat("Unable to make folder \"{0}\" for file \"{1}\".", {failed, path});
        return false;
      }
      folder_made = true;
    }
    return write();
  };
  auto write_int = [&](const IntKey& key, int max, int value) {
    return write_if_changed(ReadInList(ini, key, max) != value,
                            [&] { return ini.WriteInteger(kSection, key.name, value, error); });
  };
  auto write_bool = [&](const char* key, bool value) {
    return write_if_changed(ini.ReadBool(kSection, key, false) != value,
                            [&] { return ini.WriteBool(kSection, key, value, error); });
  };
  // eFormFiller is never written. The naming key's bound comes from the remembered eFormFiller
  // value, which was loaded from the same file, so the comparison matches what LoadSettings
  // applies.
  return write_int(kInputCharset, kInputCharset.max, remembered.input_charset) &&
         write_int(kOutputCharset, kOutputCharset.max, remembered.output_charset) &&
         write_int(kNamingMode, NamingMax(remembered.eformfiller), remembered.naming_mode) &&
         write_bool(kOpenAfter, remembered.open_after) &&
         write_bool(kAutodetect, remembered.autodetect);
}

}  // namespace vesmira
