// The windowed program: the native window system, then the entry procedure.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/entry.h"
#include "language/texts.h"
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
    const std::string line =
        vesmira::language::TrFormat("vesmira: the window system cannot be used: {0}", {vesmira::language::Tr(e.what())});
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  return vesmira::VesmiraEntry(files);
}
