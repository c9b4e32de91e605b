#pragma once
// Undoing earlier wrong conversions: Lithuanian text that some program read
// in a wrong code page and saved as UTF-8, once or twice ("Å¾" for "ž", a DOS
// file read as Windows-1257). Each step is undone exactly or not at all, and
// a repair is offered only when the repaired text is far more plausible as
// Lithuanian than the text as it stands.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesmira {

// What happened to the text, in order: it was written in `original`, then
// read as each of `wrong_readings` in turn, and saved as UTF-8 after each.
struct RepairChain {
  std::string_view original;                  // "UTF-8", "CP775", ...
  std::vector<std::string_view> wrong_readings;  // one or two: "WINDOWS-1252", ...
  bool operator==(const RepairChain&) const = default;
};

struct RepairFinding {
  bool found = false;
  RepairChain chain;
  double confidence = 0;  // 0..1, when found
  double gain = 0;        // ln of how much likelier the repaired text reads than the text as it stands
};

// "UTF-8 read as WINDOWS-1252, saved as UTF-8"
std::string DescribeRepair(const RepairChain& chain);

// Looks at the start of a file (a few KiB of its lines that hold characters
// beyond ASCII are enough; give it up to a MiB). Only valid UTF-8 can be a
// text saved after a wrong reading.
RepairFinding FindRepair(std::span<const std::uint8_t> start);

// Undoes `chain` on the whole text: the repaired text, as UTF-8. False, with
// where and why, when some of it does not undo exactly.
bool UndoRepair(const RepairChain& chain, std::span<const std::uint8_t> bytes, std::string* utf8, std::string* reason);

// ln of how much likelier `text` is as Lithuanian than as text of no
// particular language, by the detector's model: each symbol by the two before
// it, a letter's case by the character before it, a word cased as no one
// writes ("ŠIauliai") and a C1 control character less likely; a word wholly
// in another script counts for nothing.
double LithuanianScore(std::u32string_view text);

// Every name the search knows as a wrong reading, and as an original.
std::span<const std::string_view> RepairReadings();
std::span<const std::string_view> RepairOriginals();

}  // namespace vesmira
