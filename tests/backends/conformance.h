#pragma once
// The contract of a back end, written once: each test runs on the headless,
// Qt and Win32 back ends through a small driver that acts as the user at the
// native widgets and reads what they show. What one back end alone has
// (scaling for the screen's DPI, rendered pixels) is tested in its own folder.
//
// A driver D offers:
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
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/forms.h"
#include "widgets/backend.h"
#include "tests/backends/recording_form.h"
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

using test_forms::DescribedForm;
using test_forms::Recorder;

// For TApplication::CreateForm, which makes forms from their class alone.
inline Recorder* g_recorder = nullptr;
struct MainForm : DescribedForm {
  explicit MainForm(TObject* owner) : DescribedForm(owner, resources::ConverterFormDescription(), *g_recorder) {}
};
struct AboutForm : DescribedForm {
  explicit AboutForm(TObject* owner) : DescribedForm(owner, resources::AboutFormDescription(), *g_recorder) {}
};

template <class D>
class BackendConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Application, &app_);
    auto backend = driver_.MakeBackend();
    ASSERT_NE(backend, nullptr);
    app_.SetBackend(std::move(backend));
    app_.Initialize();
    g_recorder = &rec_;
  }
  void TearDown() override { g_recorder = nullptr; }

  DescribedForm& Main() {
    main_ = std::make_unique<DescribedForm>(&app_, resources::ConverterFormDescription(), rec_);
    return *main_;
  }
  DescribedForm& About() {
    about_ = std::make_unique<DescribedForm>(&app_, resources::AboutFormDescription(), rec_);
    return *about_;
  }

  TApplication app_;
  D driver_;
  Recorder rec_;
  std::unique_ptr<DescribedForm> main_, about_;
};

TYPED_TEST_SUITE_P(BackendConformance);

}  // namespace vesmira::widgets::conformance
