// The Qt back end's keyboard: text that goes both ways between the boxes and
// the models, typing that reaches the model when it pauses, the read-only
// name box, focus by Tab and the keys that press a button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "qt_backend_fixture.h"
#include "qt_test_support.h"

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

}  // namespace
}  // namespace vesmira::widgets
