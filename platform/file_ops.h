#pragma once
// Files as wholes, by name, beside reading and writing them (file_io.h): what
// a path names, times, backups, walking folders, wildcards.
#include <cstdint>
#include <string>
#include <vector>

namespace vesmira::platform {

// `walk_root` below: the folder a walk (-r) was given, when `path` was found
// below it (empty: none). Then the folders from it on are reached again one
// at a time without following a symbolic link, and a link at the file itself
// is not followed either, as the walk's own opens do: a folder swapped for a
// link while the run goes on leads nowhere (POSIX; Windows ignores it).

enum class PathKind { kMissing, kFile, kFolder, kOther };
// What the path names, following symbolic links (none below `walk_root`).
PathKind KindOf(const std::string& path, const std::string& walk_root = {});

// Whether an output may be named after `input` (-n): only a regular file
// outside the system's own folders (/dev, /proc, /sys), so that a name such
// as /dev/stdin never makes a file beside it. False with the reason.
bool NameableInput(const std::string& input, std::string* reason);

// Modification time in nanoseconds since the epoch.
bool GetModificationTime(const std::string& path, std::int64_t* time, std::string* reason,
                         const std::string& walk_root = {});
bool SetModificationTime(const std::string& path, std::int64_t time, std::string* reason,
                         const std::string& walk_root = {});

// Makes `backup` hold what `original` holds now: a hard link where the file
// system has them, else a complete copy that appears under its name only once
// written. Fails when `backup` exists.
bool MakeBackup(const std::string& original, const std::string& backup, std::string* reason,
                const std::string& walk_root = {});
// Removes a backup that MakeBackup made.
void RemoveBackup(const std::string& backup, const std::string& walk_root = {});

// The device that takes any write and keeps nothing.
const char* NullDevice();

// Whether `name` (one file name, no folders) matches `pattern`: '*', '?' and
// [set] / [!set] as the shell reads them; any case on Windows.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

// Files below `folder` whose names match `pattern`, in name order. Symbolic
// links to folders are not followed. Folders that cannot be read are listed
// in `errors` as "path: reason" and skipped.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& pattern,
                                    std::vector<std::string>* errors);

// Windows: the files that an argument with '*' or '?' names, as cmd.exe users
// expect; empty when none match. Elsewhere the shell has done it: the argument
// itself.
std::vector<std::string> ExpandWildcards(const std::string& argument);

}  // namespace vesmira::platform
