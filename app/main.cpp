// The windowed program: the native window system, then the entry procedure.
#include <cstdio>
#include <exception>

#include "app/entry.h"
#include "widgets/backend.h"
#include "widgets/widgets.h"

int main() {
  vesmira::widgets::TApplication application;
  try {
    application.SetBackend(vesmira::widgets::CreateNativeBackend());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesmira: the window system cannot be used: %s\n", e.what());
    return 1;
  }
  return vesmira::VesmiraEntry();
}
