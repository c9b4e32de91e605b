/*
 * Runs one in-memory conversion for the tests: Convert fills TranscodeOptions from its arguments
 * and returns TranscodeBuffer's result together with the text it wrote.
 */
#pragma once
// One conversion through the full transcoder over memory, for the tests.
#include <cstdint>
#include <span>
#include <string>

#include "conversion/transcode/transcode.h"

namespace vesmira::test {

// The span borrows the storage of s, so it is valid only while s is alive and unchanged.
inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Conv {
  TranscodeResult r;
  std::string out;
};

inline Conv Convert(const std::string& in, Charset from, Charset to, Unmappable policy = Unmappable::kStop,
                    LineEnds eol = LineEnds::kKeep, bool mark = false) {
  TranscodeOptions o;
  o.from = from;
  o.to = to;
  o.policy = policy;
  o.eol = eol;
  o.byte_order_mark = mark;
  Conv run;
  run.r = TranscodeBuffer(Bytes(in), &run.out, o);
  return run;
}

}  // namespace vesmira::test
