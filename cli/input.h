#pragma once
// Where an input's bytes come from: a file named on the command line, one a
// folder walk (-r) found, standard input, a pipe or a device.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cli/report.h"
#include "platform/file_io.h"

namespace vesmira::cli {

// A file that a folder walk (-r) found below `root`: it is opened, and its
// output's folder reached, from `root` without following a symbolic link.
void NoteWalkRoot(const std::string& file, const std::string& root);
// The folder the walk started from; nothing for a file an argument named.
const std::string* WalkRootOf(const std::string& file);
// Whether a folder walk (-r) found the file, rather than an argument naming it.
inline bool FoundByWalk(const std::string& file) { return WalkRootOf(file) != nullptr; }

// Opens the input ("-": standard input); measures a file (-1 for standard
// input, a pipe or a device, which are read as streams).
bool OpenInput(const std::string& path, platform::InputFile& in, std::int64_t* size, Reporter& r);

// Reads up to `limit` bytes of `in` (all of it when limit is 0); false on a read error.
bool ReadUpTo(platform::InputFile& in, std::size_t limit, std::string* bytes, std::string* reason);

inline std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace vesmira::cli
