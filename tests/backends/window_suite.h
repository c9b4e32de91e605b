#pragma once
// The program's windows on a native back end, written once: the choices the
// widgets show and save, the busy state through a run, About over the main
// window, a long run keeps the window painting, everyday documents in every
// direction, the memo filled from the window's loop, files dropped on it.
// Each back end's window test program includes this with its driver
// (driver.h) and instantiates it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "tests/backends/driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/messages.h"
#include "tests/support/temp_dir.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"

namespace vesmira::window_suite {

using widgets::conformance::Pointer;

template <class D>
class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(widgets::Application, &app_);
    auto backend = driver_.MakeBackend();
    ASSERT_NE(backend, nullptr);
    app_.SetBackend(std::move(backend));
    TConverterForm::SetSettingsPathOverride(folder_.File("vesmira.ini"));
  }
  void TearDown() override {
    TConverterForm::SetSettingsPathOverride(std::nullopt);
    ConverterForm = nullptr;
    AbouConverterForm = nullptr;
    EXPECT_FALSE(driver_.ModalShowing());
  }

  // Creates the windows as the program does and runs `look` from the event
  // loop; the main window is closed after it.
  void Run(const std::function<void()>& look) {
    app_.Initialize();
    app_.CreateForm(ConverterForm);
    app_.CreateForm(AbouConverterForm);
    bool looked = false;
    driver_.Soon([&] {
      EXPECT_TRUE(driver_.Exposed(*ConverterForm));
      look();
      looked = true;
      ConverterForm->Close();
    });
    app_.Run();
    EXPECT_TRUE(looked);
  }

  // Every message box from now on is answered; its text is kept.
  void KeepMessages() {
    driver_.AnswerMessageBoxes([this](const std::string& text) { messages_.push_back(text); });
  }

  // The run's busy state as the user sees it.
  bool Busy() {
    auto* f = ConverterForm;
    return f && !driver_.Enabled(*f->ConvertButton) && driver_.PointerOver(*f->ConvertButton) == Pointer::Busy;
  }

  // Serves the window until the memo is filled, or a minute has gone.
  void ServeWhileTheMemoFills() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    app_.GetBackend()->ServeEventsUntil(
        [&] { return !ConverterForm->FillingMemo() || std::chrono::steady_clock::now() > give_up; });
    EXPECT_FALSE(ConverterForm->FillingMemo());
  }

  // The settings file the windows read when they are made.
  void WriteSettings(const std::string& body) { test::WriteBytes(Settings(), "[Vesmira]\n" + body); }
  std::string Settings() const { return folder_.File("vesmira.ini"); }

  // The item a list shows chosen.
  std::string Chosen(const widgets::TComboBox& list) {
    const auto items = driver_.Items(list);
    const int at = driver_.ItemIndex(list);
    return at >= 0 && at < static_cast<int>(items.size()) ? items[at] : "(none)";
  }

  std::ofstream Create(const std::string& name) {
    return std::ofstream(test::Utf8Path(folder_.File(name)), std::ios::binary);
  }

  widgets::TApplication app_;
  D driver_;
  test::TempDir folder_{test::kLithuanianStem};
  std::vector<std::string> messages_;
};

TYPED_TEST_SUITE_P(ProgramWindow);

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

// A large conversion through the real window: the window goes on painting
// and serving its timers while the run keeps it busy.
TYPED_TEST_P(ProgramWindow, TheWindowKeepsPaintingWhileALargeFileConverts) {
  auto& d = this->driver_;
  const std::string input = this->folder_.File("didelis.txt");
  {
    // 300 MiB, mostly holes (read as zero bytes), a letter every 64 KiB.
    std::ofstream out = this->Create("didelis.txt");
    constexpr std::uint64_t kSize = 300ull << 20;
    for (std::uint64_t at = 0; at < kSize; at += 64u << 10) {
      out.seekp(static_cast<std::streamoff>(at));
      out.put('\xC0');
    }
    out.seekp(static_cast<std::streamoff>(kSize - 1));
    out.put('\n');
  }
  struct Counts {
    int ticks = 0, paints = 0;
  } busy, idle;
  this->KeepMessages();
  this->Run([&] {
    auto* f = ConverterForm;
    const auto watch = d.WatchPainting(
        *f, [&] { (this->Busy() ? busy : idle).ticks++; }, [&] { (this->Busy() ? busy : idle).paints++; });
    f->OpenGivenFiles({input});
    // To an 8-bit code page: the whole 300 MiB is written.
    d.Select(*f->OutputFileFormatComboBox, 1);
    // The user's click: the run goes on under it until its message is answered.
    d.Click(*f->ConvertButton);
    EXPECT_FALSE(this->Busy());
  });
  EXPECT_EQ(this->messages_, std::vector<std::string>{test::Completed(4800)});
  EXPECT_EQ(std::filesystem::file_size(test::Utf8Path(this->folder_.File("didelis_out.txt"))), 300ull << 20);
  // Served during the run: timers fired and the window painted while busy.
  // (The busy state paints once itself, at once, on this thread.)
  EXPECT_GT(busy.ticks, 0);
  EXPECT_GT(busy.paints, 1);
  std::printf("while busy: %d timer ticks, %d paints\n", busy.ticks, busy.paints);
}

// Everyday documents through the real window in every direction it offers:
// the committed outputs (checked against iconv by documents_test) byte for
// byte, the report with its nearest-text line, and the memo after UTF-8.
TYPED_TEST_P(ProgramWindow, DocumentsInEveryDirection) {
  auto& d = this->driver_;
  struct Document {
    const char* stem;
    int row;
  } documents[] = {{"laiskas.in4", 4}, {"saskaita.in1", 1}};
  std::vector<std::string> expected_reports;
  this->KeepMessages();
  this->Run([&] {
    auto* f = ConverterForm;
    for (const auto& doc : documents) {
      const std::string stem = doc.stem;
      const std::string input = this->folder_.File(stem + ".txt");
      test::WriteBytes(input, test::ReadBytes(d.DataPath("documents/" + stem + ".txt")));
      f->OpenGivenFiles({input});
      ASSERT_TRUE(d.Visible(*f->ConvertButton));
      d.Select(*f->InputFileFormatComboBox, doc.row);
      for (int to = 0; to < kCharsetCount; ++to) {
        const std::string where = stem + " to row " + std::to_string(to);
        d.Select(*f->OutputFileFormatComboBox, to);
        d.Click(*f->ConvertButton);
        const std::string output = this->folder_.File(stem + "_out.txt");
        EXPECT_EQ(d.Text(*f->OutputFileNameEdit), output) << where;
        const std::string expected = test::ReadBytes(d.DataPath("documents/" + stem + ".out" + std::to_string(to) + ".txt"));
        EXPECT_TRUE(test::ReadBytes(output) == expected) << where;
        expected_reports.push_back(
            ConvertReport(ConvertFile(input, this->folder_.File("expected"), {doc.row, to, true})));
        if (to == kUtf8) {
          // The memo shows the text as its lines: no mark, no CR.
          std::string text;
          for (const char c : expected.substr(3))
            if (c != '\r') text += c;
          text.pop_back();
          this->ServeWhileTheMemoFills();
          EXPECT_TRUE(d.Text(*f->OutputMemo) == text) << where << "\n" << d.Text(*f->OutputMemo);
        }
      }
    }
  });
  EXPECT_EQ(this->messages_, expected_reports);
  ASSERT_EQ(this->messages_.size(), 14u);
  EXPECT_NE(this->messages_[1].find(kNearestTextLine), std::string::npos);  // Windows-1257 to CP775: € and the dashes
}

// After a conversion to UTF-8 the memo fills from the window's loop: the
// report comes first, and the window goes on painting and serving its timers
// until the memo holds the beginning of the file, whole lines within its
// limit. Short lines, and a first line longer than the memo shows.
TYPED_TEST_P(ProgramWindow, TheWindowKeepsPaintingWhileTheMemoFills) {
  auto& d = this->driver_;
  struct Case {
    const char* name;
    std::size_t long_line;  // bytes of the first line before the short ones (0: none)
  };
  const Case cases[] = {{"eilutes.txt", 0}, {"ilga.txt", 1u << 20}};
  std::string line(62, 'a');
  line[0] = '\xC0';  // "Ą" in Windows-1257
  line += "\r\n";
  constexpr std::size_t kShortLines = (12u << 20) / 64;
  for (const Case& c : cases) {
    std::ofstream out = this->Create(c.name);
    out << std::string(c.long_line, '\xC0');
    for (std::size_t i = 0; i < kShortLines; ++i) out << line;
  }
  struct Seen {
    int ticks = 0, paints = 0;  // while the memo filled
    int shown_at_report = -1;
    bool filling_at_report = false;
    std::vector<std::string> reports;
    std::vector<std::string> lines;
    std::string shown;
  } seen[2];
  Seen* now = nullptr;
  d.AnswerMessageBoxes([&](const std::string& text) {
    if (!now) return;
    now->reports.push_back(text);
    now->filling_at_report = ConverterForm->FillingMemo();
    now->shown_at_report = d.LinesShown(*ConverterForm->OutputMemo);
  });
  this->Run([&] {
    auto* f = ConverterForm;
    const auto filling = [&] { return now && f->FillingMemo(); };
    const auto watch = d.WatchPainting(
        *f, [&] { if (filling()) ++now->ticks; }, [&] { if (filling()) ++now->paints; });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      now = &seen[i];
      f->OpenGivenFiles({this->folder_.File(cases[i].name)});
      d.Select(*f->InputFileFormatComboBox, kWindows1257);
      d.Select(*f->OutputFileFormatComboBox, kUtf8);
      d.Click(*f->ConvertButton);
      this->ServeWhileTheMemoFills();
      now->lines = f->OutputMemo->Lines().Lines();
      now->shown = d.Text(*f->OutputMemo);
    }
    now = nullptr;
  });
  const std::string shown_line = "\xC4\x84" + std::string(61, 'a');
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Seen& s = seen[i];
    EXPECT_EQ(s.reports, std::vector<std::string>{test::Completed(cases[i].long_line + kShortLines)});
    // The report did not wait for the memo, which went on filling with the
    // window painting and its timer running.
    EXPECT_TRUE(s.filling_at_report);
    EXPECT_LT(static_cast<std::size_t>(s.shown_at_report), s.lines.size() / 2);
    EXPECT_GT(s.ticks, 0);
    EXPECT_GT(s.paints, 0);
    std::printf("%s: while the memo filled: %d timer ticks, %d paints\n", cases[i].name, s.ticks, s.paints);
    ASSERT_GT(s.lines.size(), 50000u);
    // Whole lines of the converted file (its mark first) as far as the limit
    // holds them: the first line as long as it is, the short ones after it.
    const std::size_t short_line = shown_line.size() + 2;
    const std::size_t first_line = cases[i].long_line ? 2 * cases[i].long_line + short_line : short_line;
    EXPECT_EQ(s.lines.size(), 1 + (TConverterForm::kMemoLimit - 3 - first_line) / short_line);
    if (cases[i].long_line) {
      // Its first characters, then the short lines that follow.
      std::string cut;
      for (std::size_t k = 0; k < TConverterForm::kMemoLineLimit; ++k) cut += "\xC4\x84";
      EXPECT_EQ(s.lines[0], cut);
      EXPECT_EQ(s.lines[1], shown_line);
    } else {
      EXPECT_EQ(s.lines[0], shown_line);
    }
    EXPECT_EQ(s.lines.back(), shown_line);
    EXPECT_TRUE(s.shown == Joined(s.lines)) << "the control shows the memo's lines";
  }
}

// Files dragged from a file manager onto the input name box or the window.
TYPED_TEST_P(ProgramWindow, AFileDroppedOnTheNameBoxOrTheWindowIsOpened) {
  auto& d = this->driver_;
  const std::string marked = this->folder_.File("žymėtas.txt");
  const std::string plain = this->folder_.File("paprastas.txt");
  const std::string folder = this->folder_.File("aplankas");
  test::WriteBytes(marked, "\xEF\xBB\xBFmarked");
  test::WriteBytes(plain, "plain");
  ASSERT_TRUE(std::filesystem::create_directory(test::Utf8Path(folder)));
  this->KeepMessages();
  this->Run([&] {
    auto* f = ConverterForm;
    const widgets::TControl* name_box = f->InputFileNameEdit;
    const auto shows_marked = [&](const char* where) {
      SCOPED_TRACE(where);
      EXPECT_EQ(d.Text(*f->InputFileNameEdit), marked);
      EXPECT_EQ(f->InputPath(), marked);
      EXPECT_TRUE(d.Visible(*f->InputFileFormatUTF8Label));
      EXPECT_FALSE(d.Visible(*f->ConvertButton));
      EXPECT_EQ(d.Text(*f->OutputFileNameEdit), this->folder_.File("žymėtas_out.txt"));
    };
    EXPECT_TRUE(d.Drop(*f, name_box, {marked}));
    shows_marked("on the name box");

    // Only the first of many is taken; a message says so.
    EXPECT_TRUE(d.Drop(*f, nullptr, {plain, marked}));
    EXPECT_EQ(f->InputPath(), plain);
    EXPECT_TRUE(d.Visible(*f->ConvertButton));

    EXPECT_TRUE(d.Drop(*f, nullptr, {marked}));
    shows_marked("on the window");

    // A folder is reported and changes nothing.
    EXPECT_TRUE(d.Drop(*f, nullptr, {plain}));
    EXPECT_TRUE(d.Drop(*f, name_box, {folder}));
    EXPECT_TRUE(d.Drop(*f, nullptr, {folder}));
    EXPECT_EQ(f->InputPath(), plain);

    // While a run goes on nothing is taken, and the box gets no text either.
    f->BusyOn();
    EXPECT_FALSE(d.Drop(*f, name_box, {marked}));
    EXPECT_FALSE(d.Drop(*f, nullptr, {marked}));
    EXPECT_EQ(d.Text(*f->InputFileNameEdit), plain);
    EXPECT_EQ(f->InputPath(), plain);
    f->BusyOff();
  });
  EXPECT_EQ(this->messages_,
            (std::vector<std::string>{test::FilesGiven(2), test::IsFolder(folder), test::IsFolder(folder)}));
}

// The lists are filled after the widgets exist: a native list would select
// the first item added and report it; the window must show and keep the
// choices from the settings file instead.
TYPED_TEST_P(ProgramWindow, WidgetsShowTheRememberedChoices) {
  auto& d = this->driver_;
  this->WriteSettings(
      "input_charset_select=2\noutput_charset_select=5\nautofilenaming_charset_select=1\n"
      "open_file_after_conversion_select=1\ninput_file_autodetect_charset_select=1\n");
  const std::string before = test::ReadBytes(this->Settings());
  this->Run([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(this->Chosen(*f->InputFileFormatComboBox), "770 (IBM Baltic)");
    EXPECT_EQ(d.Items(*f->InputFileFormatComboBox).size(), 6u);
    EXPECT_EQ(this->Chosen(*f->OutputFileFormatComboBox), "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10");
    EXPECT_EQ(d.Items(*f->OutputFileFormatComboBox).size(), 7u);
    EXPECT_EQ(this->Chosen(*f->OutputFileComboBox), "filename + _out.txt");
    EXPECT_EQ(d.Items(*f->OutputFileComboBox).size(), 2u);
    EXPECT_TRUE(d.Checked(*f->OpenOutputFileCheckBox));
    EXPECT_TRUE(d.Checked(*f->InputFileAutodetectCheckBox));
    EXPECT_EQ(f->Remembered().input_charset, 2);
    EXPECT_EQ(f->Remembered().output_charset, 5);
    EXPECT_EQ(f->Remembered().naming_mode, 1);
    EXPECT_FALSE(d.Visible(*f->InputFileFormatUTF8Label));
    EXPECT_TRUE(d.Visible(*f->ConvertButton));
  });
  // Nothing changed, so the file is as it was.
  EXPECT_EQ(test::ReadBytes(this->Settings()), before);
}

TYPED_TEST_P(ProgramWindow, EFormFillerModeShowsItsPresets) {
  auto& d = this->driver_;
  this->WriteSettings("eFormFiller=1\n");
  this->Run([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(this->Chosen(*f->InputFileFormatComboBox), "771/773/KBL");
    EXPECT_EQ(this->Chosen(*f->OutputFileFormatComboBox), "UTF-8");
    EXPECT_EQ(this->Chosen(*f->OutputFileComboBox), "filename + .ffdata (ABBYY eFormFiller format)");
    EXPECT_EQ(d.Items(*f->OutputFileComboBox).size(), 3u);
  });
}

// The user's choices in the widgets are taken at once and saved as the
// window closes.
TYPED_TEST_P(ProgramWindow, UserChoicesAreRememberedAndSaved) {
  auto& d = this->driver_;
  this->Run([&] {
    auto* f = ConverterForm;
    d.Select(*f->OutputFileFormatComboBox, 0);
    EXPECT_EQ(f->Remembered().output_charset, 0);
    ASSERT_FALSE(d.Checked(*f->OpenOutputFileCheckBox));
    d.Click(*f->OpenOutputFileCheckBox);
    EXPECT_TRUE(d.Checked(*f->OpenOutputFileCheckBox));
    EXPECT_TRUE(f->Remembered().open_after);
  });
  const std::string saved = test::ReadBytes(this->Settings());
  EXPECT_NE(saved.find("output_charset_select=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("open_file_after_conversion_select=1"), std::string::npos) << saved;
}

// A file opened through the dialog and converted with the detector on: the
// announcement comes while the run is under way, with the window busy, the
// report after it, with the window served again.
TYPED_TEST_P(ProgramWindow, ConversionThroughTheWidgetsShowsTheBusyStateWhileItRuns) {
  auto& d = this->driver_;
  this->WriteSettings("input_file_autodetect_charset_select=1\n");
  const std::string input = this->folder_.File("laiškas.txt");
  // "Ąžuolas šilas" in Windows-1257.
  test::WriteBytes(input, "\xC0\xFEuolas \xF0ilas\n");
  struct Seen {
    std::string text;
    bool busy_pointer;
    bool buttons_enabled;
  };
  std::vector<Seen> boxes;
  this->Run([&] {
    auto* f = ConverterForm;
    const auto buttons_enabled = [&] {
      for (auto* b : {f->ConvertButton, f->OpenInputButton, f->OpenOutputButton, f->AboutButton})
        if (!d.Enabled(*b)) return false;
      return true;
    };
    d.WhenFileDialog([&](const widgets::conformance::FileDialogView& view) {
      EXPECT_FALSE(view.save);
      return widgets::conformance::FileDialogChoice{input, 0};
    });
    d.Click(*f->OpenInputButton);
    EXPECT_EQ(d.Text(*f->InputFileNameEdit), input);
    EXPECT_EQ(d.Text(*f->OutputFileNameEdit), this->folder_.File("laiškas_out.txt"));

    d.AnswerMessageBoxes([&](const std::string& text) {
      boxes.push_back({text, d.PointerOver(*f->ConvertButton) == Pointer::Busy, buttons_enabled()});
    });
    d.Click(*f->ConvertButton);

    EXPECT_NE(d.PointerOver(*f->ConvertButton), Pointer::Busy);
    EXPECT_TRUE(buttons_enabled());
    EXPECT_EQ(d.Text(*f->OutputMemo), "Ąžuolas šilas");
    EXPECT_EQ(this->Chosen(*f->InputFileFormatComboBox), test::kWindows1257Item);
  });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, test::Autodetected(test::kWindows1257Item));
  EXPECT_TRUE(boxes[0].busy_pointer);
  EXPECT_FALSE(boxes[0].buttons_enabled);
  EXPECT_EQ(boxes[1].text, test::Completed(3));
  EXPECT_FALSE(boxes[1].busy_pointer);
  EXPECT_TRUE(boxes[1].buttons_enabled);
  EXPECT_EQ(test::ReadBytes(this->folder_.File("laiškas_out.txt")), "\xEF\xBB\xBF\xC4\x84\xC5\xBEuolas \xC5\xA1ilas\n");
}

// About blocks the main window while it shows, with the version and the
// system's lines, and goes with its OK button.
TYPED_TEST_P(ProgramWindow, AboutShowsModallyOverTheMainWindowWithItsTexts) {
  auto& d = this->driver_;
#ifdef _WIN32
  const std::string memory = "Memory available to Windows: ";
#else
  const std::string memory = "Memory available to Linux: ";
#endif
  this->Run([&] {
    auto* about = AbouConverterForm;
    std::string title, info;
    bool blocked = false;
    d.WhenModal(*about, [&] {
      blocked = d.BlocksOthers(*about);
      title = d.Text(*about->ProgramDescriptionLabel);
      info = d.Text(*about->SysInfoMemo);
      d.Click(*about->OKButton);
    });
    d.Click(*ConverterForm->AboutButton);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(title, "Vesmira v.1.0");
    EXPECT_EQ(info.rfind(memory, 0), 0u) << info;
    EXPECT_NE(info.find("\nOperating System: "), std::string::npos) << info;
    EXPECT_FALSE(d.Showing(*about));
    EXPECT_TRUE(d.Showing(*ConverterForm));
  });
}

REGISTER_TYPED_TEST_SUITE_P(ProgramWindow, TheWindowKeepsPaintingWhileALargeFileConverts, DocumentsInEveryDirection,
                            TheWindowKeepsPaintingWhileTheMemoFills, AFileDroppedOnTheNameBoxOrTheWindowIsOpened,
                            WidgetsShowTheRememberedChoices, EFormFillerModeShowsItsPresets,
                            UserChoicesAreRememberedAndSaved, ConversionThroughTheWidgetsShowsTheBusyStateWhileItRuns,
                            AboutShowsModallyOverTheMainWindowWithItsTexts);

}  // namespace vesmira::window_suite
