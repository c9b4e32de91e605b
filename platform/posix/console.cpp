/*
 * Sends UTF-8 bytes unchanged to stdout, or to stderr when the stream is 2; the console guard does
 * nothing here.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

namespace vesmira::platform {

void WriteText(int stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream == 2 ? stderr : stdout);
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vesmira::platform
