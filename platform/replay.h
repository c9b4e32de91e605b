#pragma once
// An input that gives back bytes already read and then the rest of the
// stream they came from: standard input is read once, but its charset is
// detected from its beginning before the conversion starts.
#include <memory>
#include <string>

#include "platform/file_io.h"

namespace vesmira::platform {

class ReplayInput {
 public:
  ReplayInput();
  ~ReplayInput();
  ReplayInput(const ReplayInput&) = delete;
  ReplayInput& operator=(const ReplayInput&) = delete;
  // Whether this system can replay at all.
  static bool Available();
  // `reader` then reads `head` followed by whatever `rest` still holds.
  // False (with reason) where the system offers no way to do it.
  bool Start(std::string head, InputFile rest, InputFile* reader, std::string* reason);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesmira::platform
