#pragma once
// A list of text lines: the items of a list, the lines of a memo.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesmira::widgets {

class TStrings {
 public:
  // What changed, so the owner can keep its own state (a list's selection)
  // and tell its peer.
  enum class Change { Cleared, Added, Replaced };

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Clear();
  void Add(std::string line);
  // All lines joined, each followed by "\n" (as a multi-line text box shows them).
  std::string Text() const;
  // Replaces all lines by `text` split at CR LF, LF or CR.
  void SetText(std::string_view text);
  // Adds the lines of `text`, split as SetText splits it, after the last line.
  void AddText(std::string_view text);
  // Replaces all lines by the text of a file: a UTF-8 or UTF-16 byte-order mark
  // is decoded and dropped; text without one is taken as UTF-8 when it is
  // valid UTF-8, else as Windows-1252. Throws Exception when the file cannot be read.
  void LoadFromFile(const std::string& path);

  // Set by the owning control.
  void SetOnChange(std::function<void(Change)> on_change) { on_change_ = std::move(on_change); }

 private:
  void Split(std::string_view text);
  void Notify(Change c) {
    if (on_change_) on_change_(c);
  }
  std::vector<std::string> lines_;
  std::function<void(Change)> on_change_;
};

// Turns the bytes of a text file into UTF-8 text as LoadFromFile does.
std::string DecodeTextFile(std::string_view bytes);

}  // namespace vesmira::widgets
