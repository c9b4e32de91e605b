#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace {

// Running out of memory is an ordinary failure: the writers are abandoned as
// the stack unwinds (their temporary files go), and the exit status says so.
int RunGuarded(const std::vector<std::string>& args) {
  try {
    return vesmira::cli::Run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("vesmira-convert: Error: out of memory.\n", stderr);
    return vesmira::cli::kExitFailed;
  }
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {
std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}
}  // namespace

int main() {
  // The wide command line, so that Lithuanian file names survive.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; argv != nullptr && i < argc; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  // Reports are UTF-8; a console set to another code page would garble Lithuanian names.
  const UINT old_output_cp = GetConsoleOutputCP();
  if (old_output_cp != 0) SetConsoleOutputCP(CP_UTF8);
  const int status = RunGuarded(args);
  if (old_output_cp != 0) SetConsoleOutputCP(old_output_cp);
  return status;
}
#else
int main(int argc, char** argv) { return RunGuarded(std::vector<std::string>(argv, argv + argc)); }
#endif
