#pragma once
// What a back end's test driver offers: it acts as the user at the native
// widgets and reads what they show. One driver per back end (headless, Qt,
// Win32) serves the back-end contract (conformance_tests.h), and the Qt and
// Win32 drivers also the program's windows (window_suite.h).
//
// Every driver offers:
//   std::unique_ptr<Backend> MakeBackend();
//   void Show(TForm&);                       shown and active (takes the focus)
//   void Click(TControl&);                   pointer click on a button, label or check box
//   void Select(TComboBox&, int index);      the user picks an item
//   void Type(TControl&, const std::string&);   replaces an edit's or memo's text
//   void Press(TControl&, Key);              the control has the focus, the key goes to it
//   std::vector<std::string> TabWalk(TForm&, int keys);   focus names, Tab between
//   void Resize(TForm&, int w, int h);       the user drags the client area to w x h
//   void CloseButton(TForm&);                the window's close button
//   void Pump();                             runs what is pending
//   TRect Geometry(const TControl&);         logical pixels in the client area
//   std::string Text(const TControl&);       as shown; memo lines joined by '\n'
//   std::string Caption(const TForm&);
//   std::vector<std::string> Items(const TComboBox&); int ItemIndex(const TComboBox&);
//   bool Checked(const TCheckBox&); bool Visible(const TControl&); bool Enabled(const TControl&);
//   bool Showing(const TForm&); bool BlocksOthers(const TForm&)   (modal: the others take no input)
//   Pointer PointerOver(const TControl&);
//   void WhenMessageBox(std::function<void(const MessageBoxView&)>);   looked at, then OK
//   void WhenFileDialog(std::function<FileDialogChoice(const FileDialogView&)>);
//   std::string PathFor(const std::string& name);   a full path in a folder of the driver's
//   void WhenModal(TForm&, std::function<void()>);   runs inside the form's modal showing
//   void Soon(std::function<void()>);        runs once the application's loop runs
//
// The native drivers also offer, for the program's windows:
//   bool Exposed(TForm&);                    waits until the window is on the screen
//   bool ModalShowing();                     a message box or dialog is still open
//   void AnswerMessageBoxes(std::function<void(const std::string&)>);
//                                            every box from now on: its text looked at, then OK
//   std::shared_ptr<void> WatchPainting(TForm&, std::function<void()> tick, std::function<void()> paint);
//                                            every 5 ms from whichever loop runs, tick() and the
//                                            window asked to paint; paint() on each of its paints;
//                                            until the handle goes
//   bool Drop(TForm&, const TControl* on, const std::vector<std::string>& files);
//                                            files dragged from a file manager onto the control
//                                            (nullptr: the window); whether the window took them
//   int LinesShown(const TControl& memo);    the lines the native memo holds now
//   std::string DataPath(const std::string& relative);   the tests' data, as the system names it
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "widgets/widgets.h"

namespace vesmira::widgets {
inline void PrintTo(const TRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
}  // namespace vesmira::widgets

namespace vesmira::widgets::conformance {

enum class Key { Tab, Return, Space, Escape };
// The pointer's shape over a control, as far as the program chooses it.
enum class Pointer { Arrow, Text, Hand, Busy };

inline const char* PointerName(Pointer p) {
  switch (p) {
    case Pointer::Arrow: return "Arrow";
    case Pointer::Text: return "Text";
    case Pointer::Hand: return "Hand";
    case Pointer::Busy: return "Busy";
  }
  return "?";
}
inline void PrintTo(Pointer p, std::ostream* os) { *os << PointerName(p); }

struct MessageBoxView {
  std::string text;
  std::vector<std::string> buttons;
};

struct FileDialogView {
  bool save = false;
  std::vector<std::string> filters;  // the names offered, in order
  int selected = 0;                  // 1-based, the one preselected
};

struct FileDialogChoice {
  std::string path;  // empty: Cancel
  int filter = 0;                   // 1-based; 0 leaves the preselected one
};

}  // namespace vesmira::widgets::conformance
