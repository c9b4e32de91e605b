#include "platform/replay.h"

#include "language/texts.h"

namespace vesmira::platform {

// The head is handed back to the input itself: no second thread and no pipe,
// so a read error after the head is the reader's to see (never an early end),
// and nothing has to be started that could fail.
struct ReplayInput::Impl {};

bool ReplayInput::Available() { return true; }

ReplayInput::ReplayInput() : impl_(std::make_unique<Impl>()) {}
ReplayInput::~ReplayInput() = default;

bool ReplayInput::Start(std::string head, InputFile rest, InputFile* reader, std::string* reason) {
  if (!rest.IsOpen()) {
    if (reason) *reason = language::Tr(N_("the input is not open"));
    return false;
  }
  rest.GiveBack(std::move(head));
  *reader = std::move(rest);
  return true;
}

}  // namespace vesmira::platform
