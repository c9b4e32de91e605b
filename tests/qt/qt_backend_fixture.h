#pragma once
// What the Qt back end's own tests share: the two windows as they must look,
// control by control, and a fixture with the Qt back end and both windows.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QRect>
#include <QTest>
#include <QWidget>

#include "qt_test_support.h"

namespace vesmira::widgets::qt_test {

struct Place {
  const char* name;
  QRect rect;
  const char* widget_class;  // the native widget that shows the control
};

// The two windows as they must look, control by control.
const Place kMainPlaces[] = {
    {"InputFileNameLabel", {8, 8, 185, 17}, "QLabel"},
    {"InputFileFormatUTF8Label", {232, 8, 225, 17}, "QLabel"},
    {"InputFileNameEdit", {8, 24, 625, 25}, "QLineEdit"},
    {"InputFileAutodetectCheckBox", {8, 48, 289, 17}, "QCheckBox"},
    {"InputFileFormatLabel", {8, 64, 185, 25}, "QLabel"},
    {"InputFileFormatComboBox", {8, 88, 625, 25}, "QComboBox"},
    {"OutputFileNameLabel", {8, 120, 145, 17}, "QLabel"},
    {"OutputFileNameEdit", {8, 136, 625, 25}, "QLineEdit"},
    {"OutputFileFormatLabel", {8, 168, 249, 17}, "QLabel"},
    {"OutputFileFormatComboBox", {8, 184, 625, 25}, "QComboBox"},
    {"OutpuFileAutoNameLabel", {8, 224, 209, 17}, "QLabel"},
    {"OutputFileComboBox", {8, 240, 305, 25}, "QComboBox"},
    {"OpenOutputFileCheckBox", {344, 248, 225, 17}, "QCheckBox"},
    {"OpenInputButton", {8, 280, 137, 33}, "QPushButton"},
    {"ConvertButton", {160, 280, 137, 33}, "QPushButton"},
    {"OpenOutputButton", {312, 280, 137, 33}, "QPushButton"},
    {"AboutButton", {544, 280, 81, 33}, "QPushButton"},
    {"OutputMemo", {8, 328, 625, 137}, "QPlainTextEdit"},
};
const Place kAboutPlaces[] = {
    {"ProgramDescriptionLabel", {32, 8, 425, 33}, "QLabel"},
    {"OKButton", {376, 352, 81, 41}, "QPushButton"},
    {"SysInfoMemo", {8, 352, 345, 41}, "QPlainTextEdit"},
    {"VesmiraDescriptionMemo", {8, 48, 465, 169}, "QPlainTextEdit"},
    {"ImageControl1", {104, 224, 249, 97}, "QWidget"},
    {"WebLinkLabel", {128, 320, 209, 25}, "QLabel"},
};


class QtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Application, &app_);
    auto backend = CreateNativeBackend();
    ASSERT_NE(backend, nullptr);
    backend_ = backend.get();
    app_.SetBackend(std::move(backend));
  }
  void TearDown() override {
    // Nothing may be left waiting on a modal answer.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  DescribedForm& Main() {
    main_ = std::make_unique<DescribedForm>(&app_, resources::ConverterFormDescription(), rec_);
    return *main_;
  }
  DescribedForm& About() {
    about_ = std::make_unique<DescribedForm>(&app_, resources::AboutFormDescription(), rec_);
    return *about_;
  }
  // Shows the form's window and makes it the active one (focus needs that).
  QWidget* ShowActive(TForm& form) {
    form.Show();
    QWidget* w = qt::WindowOf(form);
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    return w;
  }

  TApplication app_;
  Backend* backend_ = nullptr;
  Recorder rec_;
  std::unique_ptr<DescribedForm> main_, about_;
};

}  // namespace vesmira::widgets::qt_test
