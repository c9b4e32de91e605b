#pragma once
// The contract of a back end, written once: each test runs on the headless,
// Qt and Win32 back ends through a small driver (driver.h) that acts as the
// user at the native widgets and reads what they show. What one back end
// alone has (scaling for the screen's DPI, rendered pixels) is tested in its
// own folder.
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
#include "tests/backends/driver.h"
#include "tests/backends/recording_form.h"
#include "widgets/widgets.h"

namespace vesmira::widgets::conformance {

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
