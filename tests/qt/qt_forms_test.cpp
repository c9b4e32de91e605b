// The program's two windows on the Qt back end: what the widgets show after
// construction from the settings, and a conversion driven through the native
// widgets with the busy state seen while it runs.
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
#include <random>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QDropEvent>
#include <QTimer>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_test_support.h"
#include "conversion/charsets/catalogue.h"
#include "ui/AboutVesmiraForm.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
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

// A large conversion through the real window: the window goes on painting
// and serving its timers while the run keeps it busy.
TEST_F(QtFormsTest, TheWindowKeepsPaintingWhileALargeFileConverts) {
  const fs::path input = dir_ / "didelis.txt";
  {
    // 300 MiB, mostly holes (read as zero bytes), a letter every 64 KiB.
    std::ofstream out(input, std::ios::binary);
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
  class PaintCounter : public QObject {
   public:
    explicit PaintCounter(std::function<void()> on_paint) : on_paint_(std::move(on_paint)) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) on_paint_();
      return false;
    }

   private:
    std::function<void()> on_paint_;
  };
  std::string report;
  Run([&] {
    auto* f = ConverterForm;
    QWidget* window = widgets::qt::WindowOf(*f);
    auto is_busy = [f, window] {
      return !Native(*f->ConvertButton)->isEnabled() && window->cursor().shape() == Qt::WaitCursor;
    };
    PaintCounter counter([&] { (is_busy() ? busy : idle).paints++; });
    window->installEventFilter(&counter);
    QLabel* label = qobject_cast<QLabel*>(Native(*f->OutpuFileAutoNameLabel));
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      (is_busy() ? busy : idle).ticks++;
      window->update();  // asks for a paint, served only by a running loop
      label->update();
    });
    timer.start();
    f->OpenGivenFiles({input.string()});
    // To an 8-bit code page: the whole 300 MiB is written.
    Combo(f->OutputFileFormatComboBox)->setCurrentIndex(1);
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      report = box->text().toStdString();
      box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);
    timer.stop();
    window->removeEventFilter(&counter);
    EXPECT_FALSE(is_busy());
  });
  EXPECT_EQ(report, test::Completed(4800));
  EXPECT_EQ(fs::file_size(dir_ / "didelis_out.txt"), 300ull << 20);
  // Served during the run: timers fired and the window painted while busy.
  // (The busy state paints once itself, at once, on this thread.)
  EXPECT_GT(busy.ticks, 0);
  EXPECT_GT(busy.paints, 1);
  std::printf("while busy: %d timer ticks, %d paints\n", busy.ticks, busy.paints);
}

// Everyday documents through the real window in every direction it offers:
// the committed outputs (checked against iconv by documents_test) byte for
// byte, and the report with its nearest-text line.
TEST_F(QtFormsTest, DocumentsInEveryDirection) {
  struct Document {
    const char* stem;
    int row;
  } documents[] = {{"laiskas.in4", 4}, {"saskaita.in1", 1}};
  const std::string data = VESMIRA_TEST_DATA "/documents/";
  std::vector<std::string> reports, expected_reports;
  Run([&] {
    auto* f = ConverterForm;
    for (const auto& d : documents) {
      const fs::path input = dir_ / (std::string(d.stem) + ".txt");
      fs::copy_file(data + d.stem + ".txt", input, fs::copy_options::overwrite_existing);
      f->OpenGivenFiles({input.string()});
      ASSERT_TRUE(Native(*f->ConvertButton)->isVisible());
      Combo(f->InputFileFormatComboBox)->setCurrentIndex(d.row);
      for (int to = 0; to < kCharsetCount; ++to) {
        Combo(f->OutputFileFormatComboBox)->setCurrentIndex(to);
        WhenModal<QMessageBox>([&](QMessageBox* box) {
          reports.push_back(box->text().toStdString());
          box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);
        const std::string where = std::string(d.stem) + " to row " + std::to_string(to);
        const fs::path output = dir_ / (std::string(d.stem) + "_out.txt");
        const std::string expected = ReadAll(data + d.stem + ".out" + std::to_string(to) + ".txt");
        EXPECT_TRUE(ReadAll(output) == expected) << where;
        expected_reports.push_back(
            ConvertReport(ConvertFile(input.string(), (dir_ / "expected").string(), {d.row, to, true})));
        if (to == kUtf8) {
          // The memo shows the text as its lines: no mark, no CR. (Raw text:
          // the plain one turns no-break spaces into spaces.)
          QString text = QString::fromStdString(expected.substr(3));
          text.replace("\r\n", "\n").chop(1);
          auto* memo = qobject_cast<QPlainTextEdit*>(Native(*f->OutputMemo));
          const auto shown = [memo] { return memo->document()->toRawText().replace(QChar(0x2029), '\n'); };
          EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == text; }, 5000)) << where << "\n"
                                                                              << shown().toStdString();
        }
      }
    }
  });
  EXPECT_EQ(reports, expected_reports);
  ASSERT_EQ(reports.size(), 14u);
  EXPECT_NE(reports[1].find(kNearestTextLine), std::string::npos);  // Windows-1257 to CP775: € and the dashes
}

// After a conversion to UTF-8 the memo fills from the window's loop: the
// report comes first, and the window goes on painting and serving its timers
// until the memo holds the beginning of the file. Short lines, and a first
// line longer than the memo shows.
TEST_F(QtFormsTest, TheWindowKeepsPaintingWhileTheMemoFills) {
  struct Case {
    const char* name;
    std::size_t long_line;  // bytes of the first line (0: none)
  };
  const Case cases[] = {{"eilutes.txt", 0}, {"ilga.txt", 1u << 20}};
  std::string line(62, 'a');
  line[0] = '\xC0';
  line += "\r\n";
  for (const Case& c : cases) {
    std::ofstream out(dir_ / c.name, std::ios::binary);
    out << std::string(c.long_line, '\xC0');
    for (std::size_t at = 0; at < (12u << 20); at += line.size()) out << line;
  }
  struct Seen {
    int ticks = 0, paints = 0;  // while the memo filled
    int shown_at_report = -1;
    bool filling_at_report = false;
    std::vector<std::string> lines;
  } seen[2];
  Seen* now = nullptr;
  Run([&] {
    auto* f = ConverterForm;
    QWidget* window = widgets::qt::WindowOf(*f);
    auto* memo = qobject_cast<QPlainTextEdit*>(Native(*f->OutputMemo));
    class PaintCounter : public QObject {
     public:
      explicit PaintCounter(Seen*& now) : now_(now) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && now_ && ConverterForm->FillingMemo()) ++now_->paints;
        return false;
      }

     private:
      Seen*& now_;
    } counter(now);
    window->installEventFilter(&counter);
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (now && f->FillingMemo()) ++now->ticks;
      window->update();
    });
    timer.start();
    f->InputFileFormatComboBox->SetItemIndex(kWindows1257);
    Combo(f->OutputFileFormatComboBox)->setCurrentIndex(kUtf8);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      now = &seen[i];
      f->OpenGivenFiles({(dir_ / cases[i].name).string()});
      WhenModal<QMessageBox>([&](QMessageBox* box) {
        now->shown_at_report = memo->blockCount();
        now->filling_at_report = f->FillingMemo();
        box->button(QMessageBox::Ok)->click();
      });
      QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([f] { return !f->FillingMemo(); }, 60000));
      now->lines = f->OutputMemo->Lines().Lines();
      std::string text;
      for (std::size_t k = 0; k < now->lines.size(); ++k) text += (k ? "\n" : "") + now->lines[k];
      EXPECT_EQ(memo->toPlainText().toStdString(), text);
    }
    now = nullptr;
    timer.stop();
    window->removeEventFilter(&counter);
  });
  const std::string shown_line = "\xC4\x84" + std::string(61, 'a');
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Seen& s = seen[i];
    // The report did not wait for the memo, which went on filling with the
    // window painting and its timer running.
    EXPECT_TRUE(s.filling_at_report);
    EXPECT_LT(static_cast<std::size_t>(s.shown_at_report), s.lines.size() / 2);
    EXPECT_GT(s.ticks, 0);
    EXPECT_GT(s.paints, 0);
    std::printf("%s: while the memo filled: %d timer ticks, %d paints\n", cases[i].name, s.ticks, s.paints);
    ASSERT_GT(s.lines.size(), 50000u);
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
  }
}

// Files dragged from a file manager onto the input name box or the window.
TEST_F(QtFormsTest, AFileDroppedOnTheNameBoxOrTheWindowIsOpened) {
  const fs::path marked = dir_ / "žymėtas.txt";
  std::ofstream(marked, std::ios::binary) << "\xEF\xBB\xBFmarked";
  const fs::path plain = dir_ / "paprastas.txt";
  std::ofstream(plain, std::ios::binary) << "plain";
  fs::create_directory(dir_ / "aplankas");
  std::vector<std::string> boxes;
  Run([&] {
    auto* f = ConverterForm;
    auto* name_box = qobject_cast<QLineEdit*>(Native(*f->InputFileNameEdit));
    auto drop = [](QWidget* target, const std::vector<fs::path>& files, bool taken = true) {
      QMimeData data;
      QList<QUrl> urls;
      for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
      data.setUrls(urls);
      data.setText(urls.front().toString());  // as file managers also offer
      const QPoint at = target->rect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      EXPECT_EQ(enter.isAccepted(), taken);
      QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropped);
      EXPECT_EQ(dropped.isAccepted(), taken);
      QApplication::processEvents();
    };
    drop(name_box, {marked});
    EXPECT_EQ(name_box->text().toStdString(), marked.string());
    EXPECT_EQ(f->InputPath(), marked.string());
    EXPECT_TRUE(Native(*f->InputFileFormatUTF8Label)->isVisible());
    EXPECT_FALSE(Native(*f->ConvertButton)->isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit*>(Native(*f->OutputFileNameEdit))->text().toStdString(),
              (dir_ / "žymėtas_out.txt").string());

    std::function<void(QMessageBox*)> answer = [&](QMessageBox* box) {
      boxes.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    };
    WhenModal<QMessageBox>(answer);
    drop(widgets::qt::WindowOf(*f), {plain, marked});
    QTest::qWait(200);
    EXPECT_EQ(f->InputPath(), plain.string());
    EXPECT_TRUE(Native(*f->ConvertButton)->isVisible());

    WhenModal<QMessageBox>(answer);
    drop(name_box, {dir_ / "aplankas"});
    QTest::qWait(200);
    EXPECT_EQ(f->InputPath(), plain.string());

    // While a run goes on nothing is taken, and the box gets no text either.
    f->BusyOn();
    drop(name_box, {marked}, false);
    QTest::qWait(50);
    EXPECT_EQ(name_box->text().toStdString(), plain.string());
    EXPECT_EQ(f->InputPath(), plain.string());
    f->BusyOff();
  });
  EXPECT_EQ(boxes, (std::vector<std::string>{test::FilesGiven(2),
                                             test::IsFolder((dir_ / "aplankas").string())}));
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
