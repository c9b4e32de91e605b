// The program's two windows on the Qt back end: what the widgets show after
// construction from the settings, a conversion driven through the native
// widgets with the busy state seen while it runs, and the program started
// without a display. What every native back end shows of the main window is
// the window suite (tests/backends/window_suite.h), run here on Qt at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_test_support.h"
#include "tests/backends/qt_driver.h"
#include "tests/backends/window_suite.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "tests/support/messages.h"
#include "tests/support/temp_dir.h"

namespace vesmira {
namespace {

namespace fs = std::filesystem;
using widgets::TApplication;
using widgets::qt_test::Native;
using widgets::qt_test::Soon;
using widgets::qt_test::WhenModal;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class QtFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(widgets::Application, &app_);
    auto backend = widgets::CreateNativeBackend();
    ASSERT_NE(backend, nullptr);
    app_.SetBackend(std::move(backend));
    ini_ = dir_ / "vesmira.ini";
    TConverterForm::SetSettingsPathOverride(ini_.string());
  }
  void TearDown() override {
    TConverterForm::SetSettingsPathOverride(std::nullopt);
    ConverterForm = nullptr;
    AbouConverterForm = nullptr;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  void WriteIni(const std::string& body) { std::ofstream(ini_) << "[Vesmira]\n" << body; }

  // Creates the windows as the program does and runs `look` in the event
  // loop; the main window is closed after it.
  void Run(const std::function<void()>& look) {
    app_.Initialize();
    app_.CreateForm(ConverterForm);
    app_.CreateForm(AbouConverterForm);
    bool looked = false;
    Soon([&] {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(widgets::qt::WindowOf(*ConverterForm)));
      look();
      looked = true;
      ConverterForm->Close();
    });
    app_.Run();
    EXPECT_TRUE(looked);
  }

  static QComboBox* Combo(widgets::TComboBox* c) { return qobject_cast<QComboBox*>(Native(*c)); }
  static QCheckBox* Box(widgets::TCheckBox* c) { return qobject_cast<QCheckBox*>(Native(*c)); }

  TApplication app_;
  test::TempDir temp_{"vesmira-qt-forms"};
  fs::path dir_ = temp_.path(), ini_;
};

// The lists are filled after the widgets exist: a QComboBox would select the
// first item added and report it; the window must show and keep the choices
// from the settings file instead.
TEST_F(QtFormsTest, WidgetsShowTheRememberedChoices) {
  WriteIni(
      "input_charset_select=2\noutput_charset_select=5\nautofilenaming_charset_select=1\n"
      "open_file_after_conversion_select=1\ninput_file_autodetect_charset_select=1\n");
  const std::string before = ReadAll(ini_);
  Run([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(Combo(f->InputFileFormatComboBox)->currentText(), "770 (IBM Baltic)");
    EXPECT_EQ(Combo(f->InputFileFormatComboBox)->count(), 6);
    EXPECT_EQ(Combo(f->OutputFileFormatComboBox)->currentText(), "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10");
    EXPECT_EQ(Combo(f->OutputFileFormatComboBox)->count(), 7);
    EXPECT_EQ(Combo(f->OutputFileComboBox)->currentText(), "filename + _out.txt");
    EXPECT_EQ(Combo(f->OutputFileComboBox)->count(), 2);
    EXPECT_TRUE(Box(f->OpenOutputFileCheckBox)->isChecked());
    EXPECT_TRUE(Box(f->InputFileAutodetectCheckBox)->isChecked());
    EXPECT_EQ(f->Remembered().input_charset, 2);
    EXPECT_EQ(f->Remembered().output_charset, 5);
    EXPECT_EQ(f->Remembered().naming_mode, 1);
    EXPECT_FALSE(Native(*f->InputFileFormatUTF8Label)->isVisible());
    EXPECT_TRUE(Native(*f->ConvertButton)->isVisible());
  });
  // Nothing changed, so the file is as it was.
  EXPECT_EQ(ReadAll(ini_), before);
}

TEST_F(QtFormsTest, EFormFillerModeShowsItsPresets) {
  WriteIni("eFormFiller=1\n");
  Run([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(Combo(f->InputFileFormatComboBox)->currentText(), "771/773/KBL");
    EXPECT_EQ(Combo(f->OutputFileFormatComboBox)->currentText(), "UTF-8");
    EXPECT_EQ(Combo(f->OutputFileComboBox)->currentText(), "filename + .ffdata (ABBYY eFormFiller format)");
    EXPECT_EQ(Combo(f->OutputFileComboBox)->count(), 3);
  });
}

TEST_F(QtFormsTest, UserChoicesAreRememberedAndSaved) {
  Run([&] {
    auto* f = ConverterForm;
    QComboBox* output = Combo(f->OutputFileFormatComboBox);
    widgets::qt::WindowOf(*f)->activateWindow();
    output->setFocus();
    QTest::keyClick(output, Qt::Key_Home);
    EXPECT_EQ(f->Remembered().output_charset, 0);
    QCheckBox* open_after = Box(f->OpenOutputFileCheckBox);
    QTest::mouseClick(open_after, Qt::LeftButton, {}, QPoint(6, open_after->height() / 2));
    EXPECT_TRUE(f->Remembered().open_after);
  });
  const std::string saved = ReadAll(ini_);
  EXPECT_NE(saved.find("output_charset_select=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("open_file_after_conversion_select=1"), std::string::npos) << saved;
}

TEST_F(QtFormsTest, ConversionThroughTheWidgetsShowsTheBusyStateWhileItRuns) {
  WriteIni("input_file_autodetect_charset_select=1\n");
  const fs::path input = dir_ / "laiškas.txt";
  // "Ąžuolas šilas" in Windows-1257.
  std::ofstream(input, std::ios::binary) << "\xC0\xFEuolas \xF0ilas\n";
  struct Seen {
    QString text;
    bool wait_cursor;
    bool buttons_enabled;
  };
  std::vector<Seen> boxes;
  Run([&] {
    auto* f = ConverterForm;
    QWidget* window = widgets::qt::WindowOf(*f);
    auto buttons_enabled = [f] {
      for (auto* b : {f->ConvertButton, f->OpenInputButton, f->OpenOutputButton, f->AboutButton})
        if (!Native(*b)->isEnabled()) return false;
      return true;
    };
    WhenModal<QFileDialog>([&](QFileDialog* d) {
      d->selectFile(QString::fromStdString(input.string()));
      static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(Native(*f->OpenInputButton), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Native(*f->InputFileNameEdit))->text().toStdString(), input.string());
    EXPECT_EQ(qobject_cast<QLineEdit*>(Native(*f->OutputFileNameEdit))->text().toStdString(),
              (dir_ / "laiškas_out.txt").string());

    std::function<void(QMessageBox*)> answer = [&](QMessageBox* box) {
      boxes.push_back({box->text(), window->cursor().shape() == Qt::WaitCursor, buttons_enabled()});
      if (boxes.size() < 2) WhenModal<QMessageBox>(answer);
      box->button(QMessageBox::Ok)->click();
    };
    WhenModal<QMessageBox>(answer);
    QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);

    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(buttons_enabled());
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Native(*f->OutputMemo))->toPlainText(), "Ąžuolas šilas");
    EXPECT_EQ(Combo(f->InputFileFormatComboBox)->currentText(), "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13");
  });
  ASSERT_EQ(boxes.size(), 2u);
  // The announcement comes while the run is under way, the report after it.
  EXPECT_EQ(boxes[0].text, QString::fromStdString(test::Autodetected(test::kWindows1257Item)));
  EXPECT_TRUE(boxes[0].wait_cursor);
  EXPECT_FALSE(boxes[0].buttons_enabled);
  EXPECT_EQ(boxes[1].text, QString::fromStdString(test::Completed(3)));
  EXPECT_FALSE(boxes[1].wait_cursor);
  EXPECT_TRUE(boxes[1].buttons_enabled);
  EXPECT_EQ(ReadAll(dir_ / "laiškas_out.txt"), "\xEF\xBB\xBF\xC4\x84\xC5\xBEuolas \xC5\xA1ilas\n");
}

TEST_F(QtFormsTest, AboutShowsModallyOverTheMainWindowWithItsTexts) {
  Run([&] {
    auto* about = AbouConverterForm;
    QString title, info;
    WhenModal<QWidget>([&](QWidget* w) {
      EXPECT_EQ(w, widgets::qt::WindowOf(*about));
      title = qobject_cast<QLabel*>(Native(*about->ProgramDescriptionLabel))->text();
      info = qobject_cast<QPlainTextEdit*>(Native(*about->SysInfoMemo))->toPlainText();
      QTest::mouseClick(Native(*about->OKButton), Qt::LeftButton);
    });
    QTest::mouseClick(Native(*ConverterForm->AboutButton), Qt::LeftButton);
    EXPECT_EQ(title, "Vesmira v.1.0");
    EXPECT_TRUE(info.startsWith("Memory available to Linux: ")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nOperating System: ")) << info.toStdString();
    EXPECT_FALSE(widgets::qt::WindowOf(*about)->isVisible());
  });
}

#ifdef VESMIRA_PROGRAM
extern "C" char** environ;

struct Ended {
  bool exited = false;
  int status = -1;  // the exit status, or the signal that ended it
  std::string err;
};

// Runs the windowed program with DISPLAY (nullptr: unset) and Qt's platform
// (nullptr: Qt's own choice), its settings in a folder of its own; `meanwhile`
// gets its pid once it runs. Ends it, and fails, if it outlives 30 s.
Ended RunProgram(const char* display, const char* platform, const fs::path& config,
                 const std::function<void(pid_t)>& meanwhile = {}) {
  std::vector<std::string> env;
  std::string sanitizer = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "ASAN_OPTIONS") {
      sanitizer = entry + ":";
    } else if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" &&
               name != "XDG_CONFIG_HOME") {
      env.push_back(entry);
    }
  }
  // Qt ends the process itself when its connection breaks, its objects still
  // there: in the sanitizer build that is no leak to report (nor an exit status).
  env.push_back(sanitizer + "detect_leaks=0");
  if (display) env.push_back(std::string("DISPLAY=") + display);
  if (platform) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VESMIRA_PROGRAM), nullptr};
  int err[2];
  Ended ended;
  if (::pipe2(err, O_CLOEXEC) != 0) return ended;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  if (pid > 0 && meanwhile) meanwhile(pid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[512];
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the program still runs after 30 s";
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    ended.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  return ended;
}

// The program without a display it can reach says so and exits 1, also
// where Qt itself is told to use X and fails to (it would abort).
TEST(QtProgramTest, WithoutADisplayItSaysSoAndExits1) {
  test::TempDir config;
  struct Case {
    const char* display;   // nullptr: unset
    const char* platform;  // nullptr: Qt's choice
  };
  for (const Case c : {Case{nullptr, nullptr}, Case{":97531", nullptr}, Case{"unix:/nonexistent/socket", nullptr},
                       Case{":97531", "xcb"}}) {
    const Ended e = RunProgram(c.display, c.platform, config.path());
    const std::string shown = std::string(c.display ? c.display : "(none)") + (c.platform ? " on xcb" : "");
    ASSERT_TRUE(e.exited) << shown << ": signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1) << shown;
    EXPECT_NE(e.err.find("No window system is available."), std::string::npos) << shown << ": " << e.err;
  }
}

// A real X server that dies while the program starts, at moments spread over
// its start and once its window is shown: whether the program found no
// server, lost it while Qt connected, or lost it later, it says so on
// standard error and exits 1; it is never ended by a signal (a core dump).
TEST(QtProgramTest, DisplayLostWhileStartingSaysSoAndExits1) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  test::TempDir config;
  const bool can_see_windows = ::access("/usr/bin/xwininfo", X_OK) == 0;
  for (const int delay_ms : {0, 100, 200, 400, 700, -1}) {
    if (delay_ms < 0 && !can_see_windows) continue;
    SCOPED_TRACE(delay_ms < 0 ? std::string("once shown") : std::to_string(delay_ms) + " ms");
    // A server on a free display number, which it writes once it listens.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      ::close(ready[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1), ::dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    const Ended e = RunProgram(display.c_str(), nullptr, config.path(), [&](pid_t) {
      if (delay_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      } else {
        const std::string look = "/usr/bin/xwininfo -display " + display + " -name Vesmira 2>/dev/null | grep -q IsViewable";
        for (int i = 0; i < 300 && std::system(look.c_str()) != 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ::kill(server, SIGKILL);
    });
    ::waitpid(server, nullptr, 0);
    ::unlink(("/tmp/.X" + number + "-lock").c_str());
    ::unlink(("/tmp/.X11-unix/X" + number).c_str());
    ASSERT_TRUE(e.exited) << "signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_TRUE(e.err.find("No window system is available.") != std::string::npos ||
                e.err.find("connection") != std::string::npos)
        << e.err;
  }
}
#endif

}  // namespace
}  // namespace vesmira

namespace vesmira::window_suite {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ProgramWindow, widgets::conformance::QtDriver);
}  // namespace vesmira::window_suite
