#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "language/language.h"
#include "language/texts.h"
#include "platform/console.h"
#include "platform/system.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Large buffers straight from the system, zeroed and touched only as far as
  // used, for every file: left to itself the C library moves them onto the
  // heap after the first is freed, and clears and trims them file after file.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  vesmira::platform::ReserveStandardDescriptors();
  // Reports are UTF-8.
  const vesmira::platform::Utf8Console console;
  // Running out of memory, or of threads or anything else the system lends,
  // is an ordinary failure: the writers are abandoned as the stack unwinds
  // (their temporary files go), and the exit status says so.
  try {
    return vesmira::cli::Run(vesmira::platform::CommandLineArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // Nothing is allocated to say it.
    const char* lt = vesmira::language::Lithuanian() ? vesmira::language::LithuanianOf(N_("Error: out of memory.")) : nullptr;
    std::fputs("vesmira-convert: ", stderr);
    std::fputs(lt != nullptr ? lt : "Error: out of memory.", stderr);
    std::fputs("\n", stderr);
    return vesmira::cli::kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesmira-convert: %s\n", vesmira::language::TrFormat("Error: {0}.", {e.what()}).c_str());
    return vesmira::cli::kExitFailed;
  }
}
