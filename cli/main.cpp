#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "platform/file_extra.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  // Reports are UTF-8.
  const vesmira::platform::Utf8Console console;
  // Running out of memory is an ordinary failure: the writers are abandoned as
  // the stack unwinds (their temporary files go), and the exit status says so.
  try {
    return vesmira::cli::Run(vesmira::platform::CommandLineArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("vesmira-convert: Error: out of memory.\n", stderr);
    return vesmira::cli::kExitFailed;
  }
}
