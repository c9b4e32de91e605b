#pragma once
// What the Win32 back end's own tests share: the two windows built from their
// stored descriptions with handlers that count calls, and a fixture with the
// Win32 back end.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resources/forms.h"
#include "tests/win32/window_harness.h"
#include "widgets/widgets.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32::backend_test {

// A form built from a stored description whose handlers only count calls.
class CountingForm : public TForm {
 public:
  CountingForm(TObject* owner, const FormDescription& d) : TForm(owner) {
    HandlerTable table;
    auto count = [this](std::string_view name) {
      if (name.empty()) return;
      table_names_.emplace_back(name);
    };
    if (!d.on_show.empty()) count(d.on_show);
    for (const ControlDescription& c : d.controls) {
      count(c.on_click);
      count(c.on_change);
    }
    for (const std::string& name : table_names_) {
      table.notify[name] = [this, name](TObject*) { ++calls[name]; };
    }
    if (!d.on_close.empty()) {
      table.close[std::string(d.on_close)] = [this, name = std::string(d.on_close)](TObject*, TCloseAction&) {
        ++calls[name];
      };
    }
    LoadDescription(d, table);
  }
  using TForm::Find;
  std::map<std::string, int> calls;

 private:
  std::vector<std::string> table_names_;
};

class MainForm : public CountingForm {
 public:
  explicit MainForm(TObject* owner) : CountingForm(owner, resources::ConverterFormDescription()) {}
};
class AboutForm : public CountingForm {
 public:
  explicit AboutForm(TObject* owner) : CountingForm(owner, resources::AboutFormDescription()) {}
};

using win32_test::ClassOf;
using win32_test::FindDialog;
using win32_test::Pump;
using win32_test::TextOf;

class Win32BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetBackend(CreateWin32Backend());
    app_.Initialize();
  }

  int Scale(int v, const TForm& f) const { return MulDiv(v, static_cast<int>(FormDpi(f)), 96); }

  TApplication app_;
};

}  // namespace vesmira::widgets::win32::backend_test
