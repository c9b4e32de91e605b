#pragma once
// Files found by a folder walk (-r), reached again from the folder the walk
// was given, shared by the writer, the input and the steps around them
// (backups, dates): from that folder on no symbolic link is followed.
#include <string>

namespace vesmira::platform {

// The folder of `path`, which lies below `root`, reached from `root` one
// folder at a time without following a symbolic link; the folder's name and
// the file's name in it come back. -1 with errno when it cannot be reached.
int OpenFolderBelow(const std::string& root, const std::string& path, std::string* folder_path, std::string* name);

// Whether `path` lies below `root` (false for an empty root).
bool Below(const std::string& root, const std::string& path);

}  // namespace vesmira::platform
