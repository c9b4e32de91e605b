// The windowed program: the native window system, then the entry procedure.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/entry.h"
#include "widgets/backend.h"
#include "widgets/widgets.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win/wide.h"
#endif

namespace {

// The files named on the command line, UTF-8 (wide text on Windows, so that
// Lithuanian names arrive whole).
std::vector<std::string> CommandLineFiles([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  std::vector<std::string> files;
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) files.push_back(vesmira::platform::win::ToUtf8(args[i]));
    LocalFree(args);
  }
#else
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
#endif
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> files = CommandLineFiles(argc, argv);
  vesmira::widgets::TApplication application;
  try {
    application.SetBackend(vesmira::widgets::CreateNativeBackend());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesmira: the window system cannot be used: %s\n", e.what());
    return 1;
  }
  return vesmira::VesmiraEntry(files);
}
