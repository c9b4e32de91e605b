// What the Qt back end draws: the notice's and the link's colours, texts that
// fit their controls in both languages and at two DPIs, the system line, the
// logo, and the pointer over the link and over a busy window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "conversion/letters/convert_command.h"
#include "language/texts.h"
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

}  // namespace
}  // namespace vesmira::widgets
