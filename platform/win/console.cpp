/*
 * Writes UTF-8 to standard output or error, through the wide console call on a console and stdio
 * otherwise. It also holds the console's output code page at UTF-8 while a Utf8Console exists.
 */
#include "platform/console.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win/wide.h"

namespace vesmira::platform {

using win::ToWide;

void WriteText(int stream, std::string_view utf8) {
  FILE* file = stream == 2 ? stderr : stdout;
  HANDLE h = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  std::wstring wide;
  // A file, a pipe, or text that does not convert gets the raw UTF-8 bytes.
  if (!utf8.empty() && GetConsoleMode(h, &mode) && ToWide(std::string(utf8), &wide)) {
    std::fflush(file);  // what stdio still holds goes first
    DWORD written = 0;
    if (WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
  }
  std::fwrite(utf8.data(), 1, utf8.size(), file);
}

Utf8Console::Utf8Console() : previous_(GetConsoleOutputCP()) {
  // Zero means no code page could be read, and then nothing is changed or restored.
  if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (previous_ != 0) SetConsoleOutputCP(previous_);
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace vesmira::platform
