#pragma once
// Small stand-ins for the run-time library and system calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesmira::platform {

// Full UTF-8 path of the running program file.
std::string ProgramPath();

// The program's arguments in UTF-8, its own name first: on Windows from the
// wide command line (so that Lithuanian names arrive whole; `argv` is in the
// ANSI code page there), elsewhere `argv` as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Opens the null device on any of standard input, output and error that was
// closed when the program started, so that no file the program opens takes
// their numbers (and reports written to standard error land in it). Call
// first thing in main. Nothing on Windows, whose handles are not numbers.
void ReserveStandardDescriptors();

// The running system's name, as the About window's memory line says it.
const char* SystemName();

// Path parts, by the window's separators (paths.h).
std::string ChangeFileExt(const std::string& path, const std::string& extension);
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);

// Opens a web address (or, when the text is no address, a file) with the
// desktop's default program, with the target as one argument (never through a
// shell command line). Returns once the opener has started, without waiting
// for the opened program; false when the opener cannot start or fails at once.
bool ShellOpen(const std::string& target);
// The same for a file: the path is always taken as a file's, whatever it
// looks like ("http://x" names a folder "http:" here).
bool ShellOpenFile(const std::string& path);

// Reads up to `n` bytes from the start of a regular file, never blocking on
// anything else: a pipe, a device, a socket or a folder is not read. The
// count read, or -1 when the file cannot be probed.
std::int64_t ProbeFileStart(const std::string& path, void* buffer, std::size_t n);

// Whether the path names a folder (links followed).
bool IsFolder(const std::string& path);
// The path made absolute against the current folder (not resolved further);
// as it was when that cannot be done.
std::string AbsolutePath(const std::string& path);

// Free physical memory in bytes (64-bit).
std::uint64_t AvailablePhysicalMemory();

struct FileVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};
// The running program's file version (the version resource on Windows, the
// build's version elsewhere); all zero when unknown.
FileVersion ProgramFileVersion();

}  // namespace vesmira::platform
