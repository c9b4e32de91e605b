/*
 * On Windows, replayed input is never offered: Available reports false, and Start always fails
 * with a reason asking for the charset through -f.
 */
#include "platform/replay.h"

namespace vesmira::platform {

struct ReplayInput::Impl {};

bool ReplayInput::Available() { return false; }

ReplayInput::ReplayInput() : impl_(std::make_unique<Impl>()) {}
ReplayInput::~ReplayInput() = default;

bool ReplayInput::Start(std::string, InputFile, InputFile*, std::string* reason) {
  if (reason) *reason = "standard input longer than the detection buffer needs its charset with -f here";
  return false;
}

}  // namespace vesmira::platform
