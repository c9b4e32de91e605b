/*
 * Runs the open and save dialogs through the application's back end and splits filter strings for
 * back ends to build their lists from. Execute sends the dialog's Filter, FilterIndex and FileName
 * in one request. The answer is copied back only when the user confirmed a file, so a cancelled
 * dialog keeps its earlier values.
 */
#include "widgets/dialogs.h"

#include "language/texts.h"
#include "widgets/application.h"
#include "widgets/backend.h"
#include "widgets/exception.h"

namespace vesmira::widgets {
namespace {

bool RunDialog(TCommonDialog& d, FileDialogRequest::Kind kind) {
  Backend* backend = Application ? Application->GetBackend() : nullptr;
  // With no application or no back end there is nothing to show, so this throws instead of
  // reporting a cancel.
  if (!backend) throw Exception(N_("No window system is available."));
  FileDialogRequest request{kind, d.Filter, d.FilterIndex, d.FileName};
  const auto answer = backend->RunFileDialog(request);
  // Cancelled: FileName and FilterIndex keep the values they had before Execute.
  if (!answer) return false;
  d.FileName = answer->file_name;
  d.FilterIndex = answer->filter_index;
  return true;
}

}  // namespace

std::vector<FilterEntry> ParseFilter(std::string_view filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs at least once, so an empty filter yields one empty part; the empty check below
  // drops it.
  while (start <= filter.size()) {
    const auto bar = filter.find('|', start);
    const auto end = bar == std::string_view::npos ? filter.size() : bar;
    parts.emplace_back(filter.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<FilterEntry> entries;
  if (filter.empty()) return entries;
  // Parts pair up by position: "A|*.a|B" gives A, *.a, B, so the entries are (A, *.a) and (B, *).
  for (std::size_t i = 0; i < parts.size(); i += 2)
    entries.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : "*"});
  return entries;
}

std::vector<std::string> SplitPatterns(std::string_view patterns) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A trailing ';' leaves start equal to the size and yields one empty piece, which is dropped:
  // "*.b; ;*.c" gives *.b and *.c.
  while (start <= patterns.size()) {
    auto end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view p = patterns.substr(start, end - start);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
    if (!p.empty()) out.emplace_back(p);
    start = end + 1;
  }
  return out;
}

bool TOpenDialog::Execute() { return RunDialog(*this, FileDialogRequest::Kind::Open); }
bool TSaveDialog::Execute() { return RunDialog(*this, FileDialogRequest::Kind::Save); }

}  // namespace vesmira::widgets
