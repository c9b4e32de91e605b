// What only the Qt back end has, with the two stored window descriptions: its
// widget classes, placing on the screen, the message box, Qt's name filters,
// the save dialog and the windows' life under the application's loop. Typing
// and keys are in qt_input_test.cpp, colours, fonts, rendering and the
// pointer in qt_drawing_test.cpp. The contract that every back end keeps
// (event rules, anchors, tab order, keys, modal showing, boxes, dialogs) is
// tests/backends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "qt_backend_fixture.h"
#include "qt_test_support.h"
#include "tests/support/temp_dir.h"

namespace vesmira::widgets {
namespace {

using qt_test::DescribedForm;
using qt_test::kAboutPlaces;
using qt_test::kMainPlaces;
using qt_test::Native;
using qt_test::Place;
using qt_test::QtBackendTest;
using qt_test::Recorder;
using qt_test::Soon;
using qt_test::WhenModal;

// Each window must be a hidden top-level widget of the given client size and caption, with as many
// controls as the table has rows. Each control's native widget must sit directly on the window
// with its row's geometry, Qt class and object name.
TEST_F(QtBackendTest, WindowsAreBuiltAsDescribed) {
  struct Case {
    DescribedForm& form;
    QSize client;
    const char* caption;
    std::span<const Place> places;
  };
  // Main() and About() each build a fresh form into the fixture, and Case keeps only a reference
  // to it.
  for (const Case& c : {Case{Main(), {640, 480}, "Vesmira", kMainPlaces}, Case{About(), {479, 402}, "About", kAboutPlaces}}) {
    QWidget* window = qt::WindowOf(c.form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->size(), c.client);
    EXPECT_EQ(window->windowTitle(), c.caption);
    EXPECT_FALSE(window->isVisible());
    // Checking the count first stops the test before the row loop when a control is missing or
    // extra.
    ASSERT_EQ(c.form.Controls().size(), c.places.size());
    for (const Place& p : c.places) {
      QWidget* w = Native(*c.form.FindControl(p.name));
      ASSERT_NE(w, nullptr) << p.name;
      EXPECT_EQ(w->geometry(), p.rect) << p.name;
      EXPECT_EQ(w->parentWidget(), window) << p.name;
      EXPECT_STREQ(w->metaObject()->className(), p.widget_class) << p.name;
      EXPECT_EQ(w->objectName(), p.name);
    }
  }
}

TEST_F(QtBackendTest, InitialTextsAndStatesAreShown) {
  auto& main = Main();
  auto& about = About();
  // A widget that is none of the three kinds gives "?", which no expected text matches.
  auto text = [](QWidget* w) -> QString {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return "?";
  };
  EXPECT_EQ(text(Native(main.Get<TLabel>("InputFileNameLabel"))), "Input filename");
  EXPECT_EQ(text(Native(main.Get<TCheckBox>("InputFileAutodetectCheckBox"))),
            "Autodetect Lithuanian charset of input file");
  EXPECT_EQ(text(Native(main.Get<TButton>("OpenOutputButton"))), "Choose output file");
  EXPECT_EQ(text(Native(main.Get<TEdit>("InputFileNameEdit"))), "");
  // The link label must show the resource's web address, converted from UTF-8 with its explicit
  // size.
  EXPECT_EQ(text(Native(about.Get<TLabel>("WebLinkLabel"))), QString::fromUtf8(resources::WebAddress().data(),
                                                                              resources::WebAddress().size()));
  // The red notice starts hidden, everything else shown.
  main.Show();
  for (const Place& p : kMainPlaces)
    EXPECT_EQ(Native(*main.FindControl(p.name))->isVisible(), std::string(p.name) != "InputFileFormatUTF8Label")
        << p.name;
  // Memos: editable, no word wrap.
  for (const char* name : {"SysInfoMemo", "VesmiraDescriptionMemo"}) {
    auto* memo = qobject_cast<QPlainTextEdit*>(Native(about.Get<TMemo>(name)));
    EXPECT_FALSE(memo->isReadOnly()) << name;
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap) << name;
  }
  auto* output = qobject_cast<QPlainTextEdit*>(Native(main.Get<TMemo>("OutputMemo")));
  EXPECT_FALSE(output->isReadOnly());
  EXPECT_EQ(output->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(QtBackendTest, MainWindowOpensCentredOnTheScreen) {
  auto& main = Main();
  QWidget* w = ShowActive(main);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // frameGeometry takes in the title bar and border, so the outer window is what gets centred. One
  // pixel either way allows for halving an odd difference.
  const QPoint offset = w->frameGeometry().center() - area.center();
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
  EXPECT_EQ(w->size(), QSize(640, 480));
  // The user moves it; showing it again keeps the place.
  main.Hide();
  w->move(w->pos() + QPoint(17, 9));
  const QPoint moved = w->pos();
  main.Show();
  EXPECT_EQ(w->pos(), moved);
}


TEST_F(QtBackendTest, MessageBoxHasTheTextAndOneOkButton) {
  auto& main = Main();
  ShowActive(main);
  QString shown, title;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  // The handler runs once the box is modal. It records what the box shows and then clicks OK,
  // which lets ShowMessageBox on the next line return.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    buttons = box->standardButtons();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  // The "<b>" must come back unchanged, and the plain-text format keeps it from being read as
  // markup.
  backend_->ShowMessageBox("Conversion completed. Number of replaced letters: 3 <b>");
  EXPECT_EQ(shown, "Conversion completed. Number of replaced letters: 3 <b>");
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(format, Qt::PlainText);
}

TEST(QtNameFilters, AreMadeFromBarSeparatedPairs) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  // Each "description|pattern" pair becomes one filter. "*.*" turns into "*" and ";" between
  // patterns into a space. A parenthesised list in the description is replaced by the real pattern
  // ("Wrong list (*.doc)|*.txt" gives "Wrong list (*.txt)"). A description with no pattern takes
  // "(*)", and an empty string gives no filters.
  const Case cases[] = {
      {"Text files (*.txt)|*.txt", {"Text files (*.txt)"}},
      {"All files (*.*)|*.*|Text files (*.txt)|*.txt", {"All files (*)", "Text files (*.txt)"}},
      {"ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt", {"ffdata files (*.ffdata)", "Text files (*.txt)"}},
      {"Pictures|*.png;*.jpg", {"Pictures (*.png *.jpg)"}},
      {"Wrong list (*.doc)|*.txt", {"Wrong list (*.txt)"}},
      {"Tekstai ąčę|*.txt", {"Tekstai ąčę (*.txt)"}},
      {"Lonely", {"Lonely (*)"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(qt::NameFilters(c.filter), c.expected) << c.filter;
}

class QtFileDialogTest : public QtBackendTest {
 protected:
  test::TempDir temp_{"vesmira-qt"};
  // Members are initialised in declaration order, so temp_ has made the folder before dir_ reads
  // its path.
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(QtFileDialogTest, SaveDialogPreselectsTheFirstFilterAndTakesAnExistingFileWithoutAsking) {
  const auto existing = dir_ / "out.txt";
  std::ofstream(existing) << "old";
  QStringList filters;
  QString preselected;
  bool confirm_overwrite = true, save_mode = false;
  // The handler notes the dialog's settings, picks the second filter and the existing file, and
  // accepts as a user would.
  WhenModal<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    preselected = d->selectedNameFilter();
    confirm_overwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    save_mode = d->acceptMode() == QFileDialog::AcceptSave;
    d->selectNameFilter(filters.value(1));
    d->selectFile(QString::fromStdString(existing.string()));
    static_cast<QDialog*>(d)->accept();
  });
  // Filter index 1 asks for the first filter, and the answer's 2 names the second one chosen, so
  // both indices count from 1.
  const auto answer = backend_->RunFileDialog(
      {FileDialogRequest::Kind::Save, "ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt", 1, ""});
  EXPECT_EQ(filters, (QStringList{"ffdata files (*.ffdata)", "Text files (*.txt)"}));
  EXPECT_EQ(preselected, "ffdata files (*.ffdata)");
  // Overwrite confirmation is off, so accepting an existing file needs no second answer from the
  // user.
  EXPECT_FALSE(confirm_overwrite);
  EXPECT_TRUE(save_mode);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->file_name, existing.string());
  EXPECT_EQ(answer->filter_index, 2);
  // Nothing was written by the dialog.
  std::ifstream in(existing);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
}

// The whole life of the two windows under the application object's loop.
Recorder* g_recorder = nullptr;
// CreateForm gives a form only its owner, so these two forms take the recorder from g_recorder.
// The test must set it before CreateForm and clears it at its end.
struct MainForm : DescribedForm {
  explicit MainForm(TObject* owner) : DescribedForm(owner, resources::ConverterFormDescription(), *g_recorder) {}
};
struct AboutForm : DescribedForm {
  explicit AboutForm(TObject* owner) : DescribedForm(owner, resources::AboutFormDescription(), *g_recorder) {}
};

TEST_F(QtBackendTest, RunShowsTheMainWindowAndAboutModallyOverIt) {
  g_recorder = &rec_;
  MainForm* main = nullptr;
  AboutForm* about = nullptr;
  app_.Initialize();
  app_.CreateForm(main);
  app_.CreateForm(about);
  std::vector<TModalResult> results;
  // Clicking About runs About modally inside the handler and keeps its result. Clicking OK closes
  // About.
  rec_.extra["AboutButtonClick"] = [&](TObject*) { results.push_back(about->ShowModal()); };
  rec_.extra["OKButtonClick"] = [&](TObject*) { about->Close(); };

  // In one round, the handler registered first checks the modal About window: it must be
  // application-modal, centred over the main window within a pixel, with focus on OK. It then
  // closes About by OK or by the window's own close. The click on AboutButton returns only after
  // that, and About must then be hidden.
  auto about_round = [&](bool by_ok) {
    WhenModal<QWidget>([&, by_ok](QWidget* w) {
      EXPECT_EQ(w, qt::WindowOf(*about));
      EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
      // Centred over the main window.
      const QPoint offset = w->frameGeometry().center() - qt::WindowOf(*main)->frameGeometry().center();
      EXPECT_LE(std::abs(offset.x()), 1);
      EXPECT_LE(std::abs(offset.y()), 1);
      // The first in tab order has the window's focus.
      EXPECT_EQ(w->focusWidget(), Native(about->Get<TButton>("OKButton")));
      if (by_ok) {
        QTest::mouseClick(Native(about->Get<TButton>("OKButton")), Qt::LeftButton);
      } else {
        w->close();
      }
    });
    QTest::mouseClick(Native(main->Get<TButton>("AboutButton")), Qt::LeftButton);
    EXPECT_FALSE(qt::WindowOf(*about)->isVisible());
  };

  bool checked = false;
  // Soon runs this body once Run below has started the loop, and main->Close() at its end lets Run
  // return.
  Soon([&] {
    QWidget* mw = qt::WindowOf(*main);
    EXPECT_TRUE(mw->isVisible());
    EXPECT_FALSE(qt::WindowOf(*about)->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(mw));
    about_round(true);
    // The user moves the main window: About follows it.
    mw->move(mw->pos() + QPoint(-40, 30));
    about_round(false);
    main->Close();
    checked = true;
  });
  app_.Run();
  EXPECT_TRUE(checked);
  // Both rounds give mrCancel, whether About was closed by OK or by its window. Only the first
  // round clicks OK, hence one OKButtonClick.
  EXPECT_EQ(results, (std::vector<TModalResult>{mrCancel, mrCancel}));
  EXPECT_EQ(rec_.Count("FormShow"), 2);
  EXPECT_EQ(rec_.Count("OKButtonClick"), 1);
  EXPECT_EQ(rec_.Count("FormClose"), 1);
  EXPECT_FALSE(qt::WindowOf(*main)->isVisible());
  // Cleared so that no later test reaches this test's recorder through the global.
  g_recorder = nullptr;
}

}  // namespace
}  // namespace vesmira::widgets
