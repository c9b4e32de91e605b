#pragma once
// Modal file dialogs with filters in the "Text files (*.txt)|*.txt" form.
#include <string>
#include <string_view>
#include <vector>

#include "widgets/types.h"

namespace vesmira::widgets {

struct FilterEntry {
  std::string description;  // "Text files (*.txt)"
  std::string patterns;     // "*.txt" (several separated by ';')
};

// "A|*.a|B|*.b" into its pairs; a trailing description without patterns
// gets "*" (every file), so no back end drops it. Every back end builds its
// dialog's list from this.
std::vector<FilterEntry> ParseFilter(std::string_view filter);
// The patterns of an entry ("*.b; *.c"), trimmed, empty ones left out.
std::vector<std::string> SplitPatterns(std::string_view patterns);

class TCommonDialog : public TObject {
 public:
  explicit TCommonDialog(TObject* owner = nullptr) : owner_(owner) {}
  std::string Filter;
  int FilterIndex = 1;    // 1-based; the filter preselected, then the one chosen
  std::string FileName;   // initial name; the full path chosen after Execute
  // Shows the dialog; true when the user confirmed a file.
  virtual bool Execute() = 0;

 protected:
  TObject* owner_;
};

class TOpenDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  bool Execute() override;
};

class TSaveDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  bool Execute() override;
};

}  // namespace vesmira::widgets
