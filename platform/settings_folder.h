#pragma once
// Where the program's settings file lives, and making its folder.
#include <string>

namespace vesmira::platform {

// For the program file at `program_path`: beside it (its name with ".ini")
// when such a file is already there, or on Windows when its folder can be
// written by the user; otherwise the per-user folder
// ($XDG_CONFIG_HOME/vesmira/vesmira.ini, %APPDATA%\Vesmira\Vesmira.ini).
// Never in the system's program folders: "" when there is nowhere else.
std::string SettingsPathFor(const std::string& program_path);

// Whether a folder is (under) one of the system's program folders.
bool IsSystemProgramFolder(const std::string& folder);

// Makes the missing folders that lead to `file`, outermost first; false with
// the folder that could not be made in `failed`.
bool MakeFoldersFor(const std::string& file, std::string* failed);

}  // namespace vesmira::platform
