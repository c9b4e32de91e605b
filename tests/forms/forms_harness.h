#pragma once
// The real windows on the headless back end, with the settings file, the
// files and the desktop's opener in a private folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/messages.h"
#include "tests/support/temp_dir.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/headless/headless_backend.h"
#include "widgets/widgets.h"

namespace vesmira::test {

namespace fs = std::filesystem;
using widgets::headless::HeadlessBackend;

// The value of `key` in the settings file, or nothing.
inline std::optional<std::string> IniValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

#ifndef _WIN32
// A desktop opener (xdg-open) first in PATH that records its arguments and
// exits with `status`; or none at all.
class FakeOpener {
 public:
  FakeOpener(const TempDir& dir, std::optional<int> status) : log_(dir.File("opened")) {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    const std::string bin = dir.File("bin");
    fs::create_directory(bin);
    if (status) {
      const std::string script = bin + "/xdg-open";
      WriteBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + log_ + "'\nexit " +
                             std::to_string(*status) + "\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    ::setenv("PATH", bin.c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", old_path_.c_str(), 1); }
  // Argument count and arguments of every call, one a line.
  std::string Log() const { return ReadBytes(log_); }

 private:
  std::string log_;
  std::string old_path_;
};
#endif

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(widgets::Application, &app_);
    auto backend = std::make_unique<HeadlessBackend>();
    ui_ = backend.get();
    app_.SetBackend(std::move(backend));
    ini_ = dir_.File("vesmira.ini");
    TConverterForm::SetSettingsPathOverride(ini_);
  }
  void TearDown() override { TConverterForm::SetSettingsPathOverride(std::nullopt); }

  // Creates both windows as the program does; the loop has nothing to do yet
  // and returns, leaving the windows to the test.
  void Start() {
    app_.Initialize();
    app_.CreateForm(ConverterForm);
    app_.CreateForm(AbouConverterForm);
    app_.Run();
    ASSERT_NE(ConverterForm, nullptr);
    ASSERT_NE(AbouConverterForm, nullptr);
    f_ = ConverterForm;
  }

  void ChooseInput(const std::optional<std::string>& path) {
    ui_->QueueOpenAnswer(path);
    ui_->UserClick(*f_->OpenInputButton);
  }
  // The click, then the loop's turns that follow it (the memo fills there).
  void Convert() {
    ui_->UserClick(*f_->ConvertButton);
    ui_->RunPosted();
  }
  const std::vector<std::string>& Messages() const { return ui_->Messages(); }
  const widgets::headless::Mirror& MirrorOf(const std::string& control) const {
    return ui_->MirrorOf("ConverterForm", control);
  }

  TempDir dir_;
  widgets::TApplication app_;
  HeadlessBackend* ui_ = nullptr;
  std::string ini_;
  TConverterForm* f_ = nullptr;
};

}  // namespace vesmira::test
