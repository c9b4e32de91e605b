#pragma once
// The remembered choices of the main window and the file that keeps them.
#include <string>

namespace vesmira {

struct Settings {
  int input_charset = 4;    // input_charset_select, 0..5
  int output_charset = 6;   // output_charset_select, 0..6
  int naming_mode = 0;      // autofilenaming_charset_select, 0..1 (2 in eFormFiller mode)
  bool open_after = false;  // open_file_after_conversion_select
  bool autodetect = false;  // input_file_autodetect_charset_select
  int eformfiller = 0;      // eFormFiller, read only; the mode is on when it is 1

  bool EFormFillerMode() const { return eformfiller == 1; }
};

// Where the running program's settings file lives
// (platform::SettingsPathFor).
std::string SettingsPath();

// Reads the six keys; anything missing, unreadable or out of range gives the
// key's default. Never writes.
Settings LoadSettings(const std::string& path);

// Writes the five remembered keys whose values differ from what the file holds
// now. False with a message naming the file when the file cannot be written;
// the keys after the failing one are not written. A missing folder is made
// before the first write.
bool SaveSettings(const std::string& path, const Settings& remembered, std::string* error);

}  // namespace vesmira
