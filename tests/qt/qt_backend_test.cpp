// What only the Qt back end has, with the two stored window descriptions: its
// widget classes, placing on the screen, typing that reaches the model when it
// pauses, keys with modifiers, colours, fonts, rendering, the native window's
// cursor and Qt's name filters. The contract that every back end keeps (event
// rules, anchors, tab order, keys, modal showing, boxes, dialogs) is
// tests/backends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <span>
#include <stdexcept>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "conversion/letters/convert_command.h"
#include "language/texts.h"
#include "qt_test_support.h"
#include "tests/support/temp_dir.h"

namespace vesmira::widgets {
namespace {

using qt_test::DescribedForm;
using qt_test::Native;
using qt_test::Recorder;
using qt_test::Soon;
using qt_test::WhenModal;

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

// Pixels of `image` close to `color`.
int CountPixels(const QImage& image, QColor color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) < 60 && std::abs(c.green() - color.green()) < 60 &&
          std::abs(c.blue() - color.blue()) < 60)
        ++n;
    }
  return n;
}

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

TEST_F(QtBackendTest, WindowsAreBuiltAsDescribed) {
  struct Case {
    DescribedForm& form;
    QSize client;
    const char* caption;
    std::span<const Place> places;
  };
  for (const Case& c : {Case{Main(), {640, 480}, "Vesmira", kMainPlaces}, Case{About(), {479, 402}, "About", kAboutPlaces}}) {
    QWidget* window = qt::WindowOf(c.form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->size(), c.client);
    EXPECT_EQ(window->windowTitle(), c.caption);
    EXPECT_FALSE(window->isVisible());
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

TEST_F(QtBackendTest, EditAndMemoTextGoesBothWays) {
  auto& main = Main();
  auto& edit = main.Get<TEdit>("OutputFileNameEdit");
  auto& memo = main.Get<TMemo>("OutputMemo");
  auto* line = qobject_cast<QLineEdit*>(Native(edit));
  auto* text = qobject_cast<QPlainTextEdit*>(Native(memo));
  ShowActive(main);

  line->setFocus();
  QTest::keyClicks(line, "/tmp/a.txt");
  EXPECT_EQ(edit.Text(), "/tmp/a.txt");
  edit.SetText("/home/žąsis/b.txt");
  EXPECT_EQ(line->text(), "/home/žąsis/b.txt");
  EXPECT_EQ(edit.Text(), "/home/žąsis/b.txt");
  EXPECT_TRUE(rec_.events.empty());

  memo.Lines().Add("Ąžuolas");
  memo.Lines().Add("");
  memo.Lines().Add("šilas");
  EXPECT_EQ(text->toPlainText(), "Ąžuolas\n\nšilas");
  text->setFocus();
  text->moveCursor(QTextCursor::End);
  QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QStringLiteral("ė"), Qt::NoModifier);
  // The model has the typed text once typing pauses.
  const std::vector<std::string> typed{"Ąžuolas", "", "šilasė"};
  for (int i = 0; i < 200 && memo.Lines().Lines() != typed; ++i) QTest::qWait(10);
  EXPECT_EQ(memo.Lines().Lines(), typed);
  memo.Lines().Clear();
  EXPECT_EQ(text->toPlainText(), "");

  // Lines added in parts go after the text; the user's cursor stays put.
  memo.AppendLines("pirma\nantra\n");
  text->moveCursor(QTextCursor::Start);
  memo.AppendLines("trečia");
  EXPECT_EQ(text->toPlainText(), "pirma\nantra\ntrečia");
  EXPECT_EQ(text->textCursor().position(), 0);
  EXPECT_FALSE(text->document()->isUndoAvailable()) << "the program's text is not the user's to undo";
  EXPECT_TRUE(rec_.events.empty());
}

// The read-only input name box: focused by Tab, its text selected and copied
// with the keys, typing refused.
TEST_F(QtBackendTest, TheReadOnlyNameBoxLetsItsTextBeCopied) {
  auto& main = Main();
  auto& edit = main.Get<TEdit>("InputFileNameEdit");
  auto* line = qobject_cast<QLineEdit*>(Native(edit));
  ShowActive(main);
  EXPECT_TRUE(line->isReadOnly());
  edit.SetText("/home/žąsis/pirmas.txt");
  line->setFocus();
  EXPECT_TRUE(line->hasFocus());
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(line->selectedText(), QString::fromUtf8("/home/žąsis/pirmas.txt"));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("/home/žąsis/pirmas.txt"));
  QTest::keyClicks(line, "x");
  QTest::keyClick(line, Qt::Key_Backspace);
  QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(line->text(), QString::fromUtf8("/home/žąsis/pirmas.txt"));
  EXPECT_EQ(edit.Text(), "/home/žąsis/pirmas.txt");
  EXPECT_TRUE(rec_.events.empty());
}

TEST_F(QtBackendTest, TypedMemoTextReachesTheModelBeforeTheNextUserAction) {
  auto& main = Main();
  auto& memo = main.Get<TMemo>("OutputMemo");
  auto* text = qobject_cast<QPlainTextEdit*>(Native(memo));
  ShowActive(main);
  std::vector<std::vector<std::string>> seen;
  rec_.extra["ConvertButtonClick"] = [&](TObject*) { seen.push_back(memo.Lines().Lines()); };
  text->setFocus();
  QTest::keyClicks(text, "abc");
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, "d");
  // At once, with no pause for the timer.
  QTest::mouseClick(Native(main.Get<TButton>("ConvertButton")), Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"abc", "d"}}));

  // A change from code wins over typing that the model has not taken yet.
  QTest::keyClicks(text, "e");
  memo.Lines().Clear();
  memo.Lines().Add("from code");
  QTest::qWait(400);
  EXPECT_EQ(text->toPlainText(), "from code");
  EXPECT_EQ(memo.Lines().Lines(), (std::vector<std::string>{"from code"}));

  // Hiding the window hands over what was typed.
  text->moveCursor(QTextCursor::End);
  QTest::keyClicks(text, "!");
  main.Hide();
  EXPECT_EQ(memo.Lines().Lines(), (std::vector<std::string>{"from code!"}));
}

TEST_F(QtBackendTest, TabMovesFocusInTheGivenOrder) {
  struct Case {
    DescribedForm& form;
    std::vector<QString> order;
  };
  for (const Case& c :
       {Case{Main(),
             {"InputFileNameEdit", "OutputFileNameEdit", "ConvertButton", "OpenInputButton", "OpenOutputButton",
              "OutputMemo", "OpenOutputFileCheckBox", "OutputFileComboBox", "InputFileFormatComboBox",
              "OutputFileFormatComboBox", "AboutButton", "InputFileAutodetectCheckBox"}},
        Case{About(), {"OKButton", "SysInfoMemo", "VesmiraDescriptionMemo", "ImageControl1"}}}) {
    ShowActive(c.form);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.order[0]);
    // Twice round: the order wraps.
    for (std::size_t i = 1; i <= 2 * c.order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget()->objectName(), c.order[i % c.order.size()]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.order.back());
    c.form.Hide();
  }
}

TEST_F(QtBackendTest, FocusedButtonIsPressedBySpaceReturnAndEnter) {
  auto& main = Main();
  ShowActive(main);
  QWidget* convert = Native(main.Get<TButton>("ConvertButton"));
  convert->setFocus();
  QTest::keyClick(convert, Qt::Key_Space);
  QTest::keyClick(convert, Qt::Key_Return);
  QTest::keyClick(convert, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(rec_.Count("ConvertButtonClick"), 3);
  // With a modifier held it is no press.
  QTest::keyClick(convert, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(rec_.Count("ConvertButtonClick"), 3);
  // A disabled button takes no keys.
  main.Get<TButton>("ConvertButton").SetEnabled(false);
  QTest::keyClick(convert, Qt::Key_Return);
  EXPECT_EQ(rec_.Count("ConvertButtonClick"), 3);
}

TEST_F(QtBackendTest, LabelsTakeNoFocus) {
  auto& main = Main();
  for (const Place& p : kMainPlaces) {
    if (std::string(p.widget_class) == "QLabel") {
      EXPECT_EQ(Native(*main.FindControl(p.name))->focusPolicy(), Qt::NoFocus) << p.name;
    }
  }
}

TEST_F(QtBackendTest, TheNoticeIsRedAndTheLinkBlueAndUnderlined) {
  auto& main = Main();
  auto& about = About();
  auto& notice = main.Get<TLabel>("InputFileFormatUTF8Label");
  notice.SetVisible(true);
  main.Show();
  about.Show();
  const QColor red(255, 0, 0), blue(0, 0, 255);

  QWidget* n = Native(notice);
  EXPECT_EQ(n->palette().color(QPalette::WindowText), red);
  EXPECT_GT(CountPixels(n->grab().toImage(), red), 20);
  // Family and size stay the style's.
  EXPECT_EQ(n->font().family(), QApplication::font(n).family());
  EXPECT_EQ(n->font().pointSizeF(), QApplication::font(n).pointSizeF());
  // The other labels are not red.
  QWidget* plain = Native(main.Get<TLabel>("InputFileNameLabel"));
  EXPECT_EQ(CountPixels(plain->grab().toImage(), red), 0);
  EXPECT_NE(plain->palette().color(QPalette::WindowText), red);

  QWidget* link = Native(about.Get<TLabel>("WebLinkLabel"));
  EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);
  EXPECT_GT(CountPixels(link->grab().toImage(), blue), 20);
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->font().pixelSize(), 20);
  QWidget* title = Native(about.Get<TLabel>("ProgramDescriptionLabel"));
  EXPECT_EQ(title->font().pixelSize(), 25);
  EXPECT_FALSE(title->font().underline());
  EXPECT_EQ(CountPixels(title->grab().toImage(), blue), 0);
  about.Hide();
}

// Every text in English and in Lithuanian, at 96 DPI and at 144 (font and
// control both half as large again), within its control.
TEST_F(QtBackendTest, TextsFitTheirControlsInBothLanguagesAt96And144Dpi) {
  auto& main = Main();
  auto& about = About();
  about.Get<TLabel>("ProgramDescriptionLabel").SetText("Vesmira v.1.0");
  // Texts a control takes later, beside the one it starts with.
  const std::map<std::string, std::vector<std::string>> later = {
      {"InputFileFormatUTF8Label", {kUtf16Notice}}};
  int measured = 0;
  for (DescribedForm* form : {&main, &about}) {
    for (const auto& c : form->Controls()) {
      QWidget* w = Native(*c);
      std::vector<std::string> english{c->Text()};
      if (const auto it = later.find(c->Name()); it != later.end())
        english.insert(english.end(), it->second.begin(), it->second.end());
      std::vector<std::string> texts;
      for (const auto& e : english) {
        if (e.empty()) continue;
        texts.push_back(e);
        if (const char* lt = language::LithuanianOf(e)) texts.push_back(lt);
      }
      const QFont original = w->font();
      for (const auto& t : texts) {
        for (const double scale : {1.0, 1.5}) {
          QFont font = original;
          if (font.pixelSize() > 0) {
            font.setPixelSize(static_cast<int>(font.pixelSize() * scale + 0.5));
          } else {
            font.setPointSizeF(font.pointSizeF() * scale);
          }
          w->setFont(font);
          const QFontMetrics fm(font);
          const QString text = QString::fromStdString(t);
          const int width = static_cast<int>(w->width() * scale), height = static_cast<int>(w->height() * scale);
          const std::string where = c->Name() + " \"" + t + "\" at " + std::to_string(static_cast<int>(96 * scale)) + " DPI";
          if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString kept = label->text();
            label->setText(text);
            EXPECT_LE(label->sizeHint().width(), width) << where;
            label->setText(kept);
            EXPECT_LE(fm.height(), height) << where;
            ++measured;
          } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            const QString kept = box->text();
            box->setText(text);
            EXPECT_LE(box->sizeHint().width(), width) << where;
            box->setText(kept);
            ++measured;
          } else if (qobject_cast<QPushButton*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(text) + static_cast<int>(12 * scale), width) << where;
            ++measured;
          }
        }
      }
      w->setFont(original);
    }
  }
  // Both languages of every label, check box and button at both sizes.
  EXPECT_GE(measured, 60);
}

TEST_F(QtBackendTest, TheSystemInformationShowsBothLines) {
  auto& about = About();
  auto& info = about.Get<TMemo>("SysInfoMemo");
  info.Lines().Add("Memory available to Linux: 22973 MB");
  info.Lines().Add("Operating System: Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, 64-bit, a long line");
  about.Show();
  auto* memo = qobject_cast<QPlainTextEdit*>(Native(info));
  QApplication::processEvents();
  // Both lines in view: nothing to scroll vertically, and no bar eating a line.
  EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
  // The long line still scrolls with the text cursor.
  memo->moveCursor(QTextCursor::End);
  QApplication::processEvents();
  EXPECT_GT(memo->horizontalScrollBar()->value(), 0);
  // A memo with room keeps its bar for long lines.
  auto& description = about.Get<TMemo>("VesmiraDescriptionMemo");
  description.Lines().Add(std::string(200, 'x'));
  QApplication::processEvents();
  EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(Native(description))->horizontalScrollBar()->isVisible());
  about.Hide();
}

TEST_F(QtBackendTest, TheLinkShowsTheHandAndReportsAClick) {
  auto& about = About();
  ShowActive(about);
  auto& link = about.Get<TLabel>("WebLinkLabel");
  QWidget* native = Native(link);
  EXPECT_EQ(native->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(native, Qt::LeftButton);
  EXPECT_EQ(rec_.Count("WebLinkLabelClick"), 1);
  // A press that leaves the label before the release is no click.
  QTest::mousePress(native, Qt::LeftButton);
  QTest::mouseRelease(native, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(rec_.Count("WebLinkLabelClick"), 1);
  // The title takes no clicks: they go to the window under it.
  QWidget* title = Native(about.Get<TLabel>("ProgramDescriptionLabel"));
  EXPECT_TRUE(title->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(title->cursor().shape(), Qt::ArrowCursor);
  about.Hide();
}

TEST_F(QtBackendTest, TheLogoIsDrawnCentredAtItsOwnSize) {
  auto& about = About();
  about.Show();
  QWidget* image = Native(about.Get<TImageControl>("ImageControl1"));
  const QImage shot = image->grab().toImage();
  const QColor background = image->palette().color(QPalette::Window);
  const qreal dpr = shot.devicePixelRatio();
  // 200 x 69 in the middle of 249 x 97.
  const QRect logo(24, 14, 200, 69);
  int inside = 0, outside = 0;
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 249; ++x) {
      const bool differs = shot.pixelColor(int(x * dpr), int(y * dpr)) != background;
      (logo.adjusted(-1, -1, 1, 1).contains(x, y) ? inside : outside) += differs;
    }
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  about.Hide();
}

TEST_F(QtBackendTest, BusyWindowShowsTheHourglassEverywhere) {
  auto& about = About();
  ShowActive(about);
  QWidget* window = qt::WindowOf(about);
  auto* memo = qobject_cast<QPlainTextEdit*>(Native(about.Get<TMemo>("SysInfoMemo")));
  QWidget* link = Native(about.Get<TLabel>("WebLinkLabel"));
  ASSERT_EQ(memo->viewport()->cursor().shape(), Qt::IBeamCursor);

  about.SetCursor(TCursor::crHourGlass);
  EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
  // On the native window at once, not at the next pointer event (a long step
  // follows, with no events handled).
  EXPECT_EQ(window->windowHandle()->cursor().shape(), Qt::WaitCursor);
  for (QWidget* w : window->findChildren<QWidget*>()) EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor) << w->objectName().toStdString();
  // A control's own cursor changed meanwhile shows once the window is idle.
  about.Get<TLabel>("WebLinkLabel").SetCursor(TCursor::crArrow);
  EXPECT_EQ(link->cursor().shape(), Qt::WaitCursor);

  about.SetCursor(TCursor::crDefault);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  EXPECT_NE(window->windowHandle()->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(memo->viewport()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
  about.Get<TLabel>("WebLinkLabel").SetCursor(TCursor::crHandPoint);
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  about.Hide();
}

TEST_F(QtBackendTest, HourglassShowsOverTheDisabledButtonUnderThePointer) {
  // The run disables its buttons, then turns busy, with the pointer still on
  // the button just pressed. Qt clears the cursor over a disabled widget.
  auto& main = Main();
  QWidget* window = ShowActive(main);
  auto& convert = main.Get<TButton>("ConvertButton");
  QWidget* button = Native(convert);
  const QPoint centre = button->rect().center();
  QCursor::setPos(button->mapToGlobal(centre));
  QTest::mouseMove(button, centre);
  convert.SetEnabled(false);
  main.SetCursor(TCursor::crHourGlass);
  EXPECT_EQ(window->windowHandle()->cursor().shape(), Qt::WaitCursor);
  convert.SetEnabled(true);
  main.SetCursor(TCursor::crDefault);
  EXPECT_EQ(window->windowHandle()->cursor().shape(), Qt::ArrowCursor);
  // Over an edit box the text cursor comes back at once.
  QWidget* edit = Native(main.Get<TEdit>("OutputFileNameEdit"));
  QCursor::setPos(edit->mapToGlobal(edit->rect().center()));
  QTest::mouseMove(edit, edit->rect().center());
  main.SetCursor(TCursor::crHourGlass);
  EXPECT_EQ(window->windowHandle()->cursor().shape(), Qt::WaitCursor);
  main.SetCursor(TCursor::crDefault);
  EXPECT_EQ(window->windowHandle()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(QtBackendTest, MessageBoxHasTheTextAndOneOkButton) {
  auto& main = Main();
  ShowActive(main);
  QString shown, title;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    buttons = box->standardButtons();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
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
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(QtFileDialogTest, SaveDialogPreselectsTheFirstFilterAndTakesAnExistingFileWithoutAsking) {
  const auto existing = dir_ / "out.txt";
  std::ofstream(existing) << "old";
  QStringList filters;
  QString preselected;
  bool confirm_overwrite = true, save_mode = false;
  WhenModal<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    preselected = d->selectedNameFilter();
    confirm_overwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
    save_mode = d->acceptMode() == QFileDialog::AcceptSave;
    d->selectNameFilter(filters.value(1));
    d->selectFile(QString::fromStdString(existing.string()));
    static_cast<QDialog*>(d)->accept();
  });
  const auto answer = backend_->RunFileDialog(
      {FileDialogRequest::Kind::Save, "ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt", 1, ""});
  EXPECT_EQ(filters, (QStringList{"ffdata files (*.ffdata)", "Text files (*.txt)"}));
  EXPECT_EQ(preselected, "ffdata files (*.ffdata)");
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
  rec_.extra["AboutButtonClick"] = [&](TObject*) { results.push_back(about->ShowModal()); };
  rec_.extra["OKButtonClick"] = [&](TObject*) { about->Close(); };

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
  EXPECT_EQ(results, (std::vector<TModalResult>{mrCancel, mrCancel}));
  EXPECT_EQ(rec_.Count("FormShow"), 2);
  EXPECT_EQ(rec_.Count("OKButtonClick"), 1);
  EXPECT_EQ(rec_.Count("FormClose"), 1);
  EXPECT_FALSE(qt::WindowOf(*main)->isVisible());
  g_recorder = nullptr;
}

}  // namespace
}  // namespace vesmira::widgets
