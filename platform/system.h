#pragma once
// Small stand-ins for the run-time library and system calls.
#include <cstdint>
#include <string>

namespace vesmira::platform {

// Full UTF-8 path of the running program file.
std::string ProgramPath();

// Path parts, with the running system's separators ('\\' and ':' on
// Windows, '/' elsewhere).
std::string ChangeFileExt(const std::string& path, const std::string& extension);
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);

// Opens a file or a web address with the desktop's default program, with the
// target as one argument (never through a shell command line). True on success.
bool ShellOpen(const std::string& target);

// Free physical memory in bytes (64-bit).
std::uint64_t AvailablePhysicalMemory();

struct FileVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};
// The running program's file version (the version resource on Windows, the
// build's version elsewhere); all zero when unknown.
FileVersion ProgramFileVersion();

}  // namespace vesmira::platform
