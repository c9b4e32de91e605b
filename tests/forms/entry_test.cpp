// The entry procedure on the headless back end: a whole run, and exceptions
// that escape the creation of the windows.
#include "app/entry.h"
#include "forms_harness.h"

namespace vesmira::test {
namespace {

TEST_F(FormsTest, RunEndsWithStatusZeroWhenTheMainWindowCloses) {
  bool about_made_before_showing = false;
  ui_->QueueEvent([&] {
    about_made_before_showing = AbouConverterForm != nullptr && ui_->ShowCount("ConverterForm") == 1 &&
                                ui_->ShowCount("AbouConverterForm") == 0;
    ui_->UserSelect(*ConverterForm->OutputFileFormatComboBox, 0);
  });
  ui_->QueueEvent([&] { ui_->UserClose(*ConverterForm); });
  ui_->QueueEvent([] { ADD_FAILURE() << "the loop went on after the main window closed"; });
  EXPECT_EQ(VesmiraEntry(), 0);
  EXPECT_TRUE(about_made_before_showing);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(ui_->RanDry());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(IniValue(ini_, "output_charset_select"), "0");
}

// The window system failing while a window is made: one message box, status 0.
TEST_F(FormsTest, ExceptionWhileCreatingTheWindowsIsReported) {
  struct Case {
    const char* form;
    std::exception_ptr error;
    std::string shown;
    bool main_made;
  } cases[] = {
      {"ConverterForm", std::make_exception_ptr(widgets::Exception("Out of window handles")),
       "Out of window handles", false},
      {"ConverterForm", std::make_exception_ptr(std::runtime_error("not ours")), "", false},
      {"ConverterForm", std::make_exception_ptr(17), "", false},
      {"AbouConverterForm", std::make_exception_ptr(widgets::Exception("About failed")), "About failed",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    widgets::TApplication app;  // the global one stays the fixture's
    widgets::TApplication* const saved = widgets::Application;
    widgets::Application = &app;
    auto backend = std::make_unique<HeadlessBackend>();
    HeadlessBackend& ui = *backend;
    app.SetBackend(std::move(backend));
    ui.FailPeer(c.form, c.error);
    ui.QueueEvent([] { ADD_FAILURE() << "the event loop ran"; });
    EXPECT_EQ(VesmiraEntry(), 0);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.shown});
    EXPECT_EQ(ConverterForm != nullptr, c.main_made);
    EXPECT_EQ(AbouConverterForm, nullptr);
    EXPECT_EQ(ui.ShowCount("ConverterForm"), 0) << "no window is shown";
    widgets::Application = saved;
  }
}

// A settings file that cannot be written: the error once, then the window
// closes and the program ends normally.
TEST_F(FormsTest, UnwritableSettingsAreReportedOnceAndTheProgramEnds) {
  WriteBytes(dir_.File("blocker"), "a file, not a folder");
  const std::string ini = dir_.File("blocker") + "/vesmira.ini";
  TConverterForm::SetSettingsPathOverride(ini);
  ui_->QueueEvent([&] { ui_->UserSelect(*ConverterForm->OutputFileFormatComboBox, 0); });
  ui_->QueueEvent([&] { ui_->UserClose(*ConverterForm); });
  ui_->QueueEvent([] { ADD_FAILURE() << "the window stayed open"; });
  EXPECT_EQ(VesmiraEntry(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(ini), std::string::npos) << Messages()[0];
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(ConverterForm->Visible());
}

}  // namespace
}  // namespace vesmira::test
