// The windowed program: the native window system, then the entry procedure.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/system.h"
#include "widgets/backend.h"
#include "widgets/widgets.h"

int main(int argc, char** argv) {
  // The files named on the command line (wide text on Windows, so that
  // Lithuanian names arrive whole).
  std::vector<std::string> files = vesmira::platform::CommandLineArguments(argc, argv);
  if (!files.empty()) files.erase(files.begin());
  vesmira::widgets::TApplication application;
  try {
    auto backend = vesmira::widgets::CreateNativeBackend();
    if (!backend) {
      std::fputs("vesmira: No window system is available.\n", stderr);
      return 1;
    }
    application.SetBackend(std::move(backend));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesmira: the window system cannot be used: %s\n", e.what());
    return 1;
  }
  return vesmira::VesmiraEntry(files);
}
