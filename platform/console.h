#pragma once
// Standard output and error as the command line uses them: text to a Windows
// console, and whether standard error is a terminal.
#include <string_view>

namespace vesmira::platform {

// Writes UTF-8 text to standard output (1) or standard error (2). A Windows
// console gets it as UTF-16, so Lithuanian letters show whatever its code
// page; elsewhere, and into files and pipes, the bytes go through stdio, whose
// error state the caller checks at exit.
void WriteText(int stream, std::string_view utf8);

// While one lives, a Windows console shows the UTF-8 that reaches it through
// stdio: its output code page is UTF-8, and is put back after (a console set
// to another code page would garble Lithuanian names). Nothing elsewhere.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  [[maybe_unused]] unsigned previous_ = 0;  // the code page to put back (Windows)
};

// True when standard error is a terminal (a console on Windows).
bool StderrIsTerminal();

}  // namespace vesmira::platform
