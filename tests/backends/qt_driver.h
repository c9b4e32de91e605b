/*
 * Drives the Qt back end's real widgets as a user would, with QTest key and mouse events and
 * events sent straight to widgets, and reads each answer back from the widget that qt::WidgetOf or
 * qt::WindowOf finds. Most actions end with Pump, which runs pending events and then the peers'
 * FlushAllEdits. Message boxes, file dialogs and modal forms run their own loops, so their
 * handlers go through Poll: a 5 ms timer, owned by the driver, retries from whichever loop is
 * running until its step reports done. PathFor names files in a temporary folder that lives as
 * long as the driver.
 */
#pragma once
// The Qt back end's test driver (driver.h): real widgets on Qt's offscreen
// platform (qt_test_main.cpp), acted on through Qt's test events.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "tests/backends/driver.h"
#include "widgets/qt/qt_backend.h"
#include "widgets/qt/qt_form_peer.h"
#include "tests/support/temp_dir.h"

namespace vesmira::widgets::conformance {

inline std::string Utf8(const QString& s) { return s.toStdString(); }

class QtDriver {
 public:
  // The polling timers are destroyed before the rest of the driver, so none of them is left to
  // fire.
  ~QtDriver() { timers_.clear(); }

  std::unique_ptr<Backend> MakeBackend() { return CreateNativeBackend(); }

  void Show(TForm& form) {
    form.Show();
    QWidget* w = qt::WindowOf(form);
    w->activateWindow();
    // A window that never becomes active fails the test here, but the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
  }
  void Click(TControl& c) {
    QWidget* w = W(c);
    // A check box takes the click on its box.
    const QPoint at = c.Kind() == ControlKind::CheckBox ? QPoint(6, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    Pump();
  }
  // One step of the keyboard where it gets there, else the list's own choice.
  void Select(TComboBox& list, int index) {
    auto* combo = qobject_cast<QComboBox*>(W(list));
    combo->setFocus();
    const int at = combo->currentIndex();
    // With the current item at 2, index 3 sends Down and index 1 sends Up. Otherwise index 0 sends
    // Home, the last index sends End, and any other jump is set directly.
    if (index == at + 1) {
      QTest::keyClick(combo, Qt::Key_Down);
    } else if (index == at - 1) {
      QTest::keyClick(combo, Qt::Key_Up);
    } else if (index == 0) {
      QTest::keyClick(combo, Qt::Key_Home);
    } else if (index == combo->count() - 1) {
      QTest::keyClick(combo, Qt::Key_End);
    } else {
      combo->setCurrentIndex(index);
    }
    Pump();
  }
  void Type(TControl& c, const std::string& text) {
    QWidget* w = W(c);
    w->setFocus();
    // Ctrl+A selects what is already there, so the first typed character replaces it.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    for (const QChar ch : QString::fromStdString(text)) {
      if (ch == QLatin1Char('\n')) {
        QTest::keyClick(w, Qt::Key_Return);
      } else {
        // Each character goes as a key event that carries only its text, so characters with no Qt
        // key of their own still arrive.
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
      }
    }
    Pump();
  }
  void Press(TControl& c, Key key) {
    QWidget* w = W(c);
    w->setFocus();
    QTest::keyClick(w, QtKey(key));
    Pump();
  }
  std::vector<std::string> TabWalk(TForm&, int keys) {
    std::vector<std::string> seen;
    // The focus is read before each Tab, and no Tab follows the last read: 3 keys give focus, Tab,
    // focus, Tab, focus. The form is not used, and "?" stands for no focus.
    for (int i = 0; i < keys; ++i) {
      QWidget* focus = QApplication::focusWidget();
      seen.push_back(focus ? Utf8(focus->objectName()) : "?");
      if (focus && i + 1 < keys) QTest::keyClick(focus, Qt::Key_Tab);
    }
    return seen;
  }
  void Resize(TForm& form, int w, int h) {
    qt::WindowOf(form)->resize(w, h);
    Pump();
  }
  void CloseButton(TForm& form) {
    qt::WindowOf(form)->close();
    Pump();
  }
  void Pump() {
    // The flush comes after the events, so it runs on what those events just changed.
    QApplication::processEvents();
    qt::QtFormPeer::FlushAllEdits();
  }

  TRect Geometry(const TControl& c) const {
    const QRect g = W(c)->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
  }
  std::string Text(const TControl& c) const {
    QWidget* w = W(c);
    if (auto* label = qobject_cast<QLabel*>(w)) return Utf8(label->text());
    // A button shows "&&" as one ampersand.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return Utf8(button->text().replace("&&", "&"));
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return Utf8(edit->text());
    // Raw: the plain text turns no-break spaces into spaces.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
      return Utf8(memo->document()->toRawText().replace(QChar(0x2029), QLatin1Char('\n')));
    return "?";
  }
  std::string Caption(const TForm& form) const { return Utf8(qt::WindowOf(form)->windowTitle()); }
  std::vector<std::string> Items(const TComboBox& c) const {
    auto* combo = qobject_cast<QComboBox*>(W(c));
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(Utf8(combo->itemText(i)));
    return items;
  }
  int ItemIndex(const TComboBox& c) const { return qobject_cast<QComboBox*>(W(c))->currentIndex(); }
  bool Checked(const TCheckBox& c) const { return qobject_cast<QCheckBox*>(W(c))->isChecked(); }
  // isHidden is used rather than isVisible, so a control counts as visible unless it was hidden
  // itself, even while its window is not shown.
  bool Visible(const TControl& c) const { return !W(c)->isHidden(); }
  bool Enabled(const TControl& c) const { return W(c)->isEnabled(); }
  bool Showing(const TForm& form) const { return qt::WindowOf(form)->isVisible(); }
  bool BlocksOthers(const TForm& form) const {
    QWidget* w = qt::WindowOf(form);
    // A window-modal dialog, or an application-modal one that is not the active modal widget, does
    // not count.
    return w->isVisible() && w->windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == w;
  }
  Pointer PointerOver(const TControl& c) const {
    QWidget* w = W(c);
    // A memo's pointer shape is set on its viewport, the part that shows the text.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) w = memo->viewport();
    switch (w->cursor().shape()) {
      case Qt::WaitCursor: return Pointer::Busy;
      case Qt::PointingHandCursor: return Pointer::Hand;
      case Qt::IBeamCursor: return Pointer::Text;
      default: return Pointer::Arrow;
    }
  }

  void WhenMessageBox(std::function<void(const MessageBoxView&)> look) {
    Poll([look] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return false;
      MessageBoxView view{Utf8(box->text()), {}};
      // Ampersand marks are dropped, so "&OK" is reported as "OK".
      for (QAbstractButton* b : box->buttons()) view.buttons.push_back(Utf8(b->text().remove(QLatin1Char('&'))));
      look(view);
      box->button(QMessageBox::Ok)->click();
      // The step reports done once a box has been seen and closed, so each call answers one box.
      return true;
    });
  }
  void WhenFileDialog(std::function<FileDialogChoice(const FileDialogView&)> answer) {
    Poll([answer] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return false;
      FileDialogView view{d->acceptMode() == QFileDialog::AcceptSave, {}, 0};
      const QStringList filters = d->nameFilters();
      for (const QString& f : filters) view.filters.push_back(Utf8(f));
      // indexOf gives -1 when the selected filter is not listed, so selected becomes 0. With
      // filters {"Text (*.txt)", "All (*)"} and "All (*)" selected, it is 2.
      view.selected = static_cast<int>(filters.indexOf(d->selectedNameFilter())) + 1;
      const FileDialogChoice choice = answer(view);
      if (choice.path.empty()) {
        d->reject();
        return true;
      }
      // choice.filter is 1-based, and value() yields an empty name for an index out of range.
      if (choice.filter > 0) d->selectNameFilter(filters.value(choice.filter - 1));
      d->selectFile(QString::fromStdString(choice.path));
      static_cast<QDialog*>(d)->accept();
      return true;
    });
  }
  void WhenModal(TForm& form, std::function<void()> action) {
    TForm* f = &form;
    Poll([f, action] {
      QWidget* w = qt::WindowOf(*f);
      // Waits until this form's window is the active modal widget, so the action runs inside its
      // modal loop.
      if (!w || !w->isVisible() || QApplication::activeModalWidget() != w) return false;
      action();
      return true;
    });
  }
  // A zero timeout runs the action once the event loop next handles timers.
  void Soon(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
  std::string PathFor(const std::string& name) const { return (dir_ / name).string(); }

  bool Exposed(TForm& form) { return QTest::qWaitForWindowExposed(qt::WindowOf(form)); }
  bool ModalShowing() const { return QApplication::activeModalWidget() != nullptr; }
  void AnswerMessageBoxes(std::function<void(const std::string&)> look) {
    Poll([look] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        look(Utf8(box->text()));
        box->button(QMessageBox::Ok)->click();
      }
      // The step never reports done, so the timer keeps answering every box until the driver is
      // destroyed.
      return false;
    });
  }
  // The returned handle owns the Watch; releasing it stops the timer and removes the event filter.
  std::shared_ptr<void> WatchPainting(TForm& form, std::function<void()> tick, std::function<void()> paint) {
    class Watch : public QObject {
     public:
      Watch(QWidget* window, std::function<void()> tick, std::function<void()> paint)
          : window_(window), paint_(std::move(paint)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, tick = std::move(tick)] {
          tick();
          window_->update();  // a paint asked for, served only by a running loop
        });
        window_->installEventFilter(this);
        timer_.start();
      }
      ~Watch() override { window_->removeEventFilter(this); }
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) paint_();
        return false;
      }

     private:
      QWidget* window_;
      std::function<void()> paint_;
      QTimer timer_;
    };
    return std::make_shared<Watch>(qt::WindowOf(form), std::move(tick), std::move(paint));
  }
  // As a file manager drags: the links, and the first one as text too.
  bool Drop(TForm& form, const TControl* on, const std::vector<std::string>& files) {
    QWidget* target = on ? W(*on) : qt::WindowOf(form);
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    data.setUrls(urls);
    data.setText(urls.front().toString());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    // The enter and drop events are sent directly and handled at once, so both answers are known
    // here and must agree.
    EXPECT_EQ(enter.isAccepted(), dropped.isAccepted());
    QApplication::processEvents();
    // The window takes the files on its loop's next turn, and may answer with a box.
    QTest::qWait(200);
    return enter.isAccepted() && dropped.isAccepted();
  }
  int LinesShown(const TControl& memo) const { return qobject_cast<QPlainTextEdit*>(W(memo))->blockCount(); }
  // VESMIRA_TEST_DATA must be a string literal, since it is joined to "/" at compile time.
  std::string DataPath(const std::string& relative) const { return VESMIRA_TEST_DATA "/" + relative; }
 private:
  static QWidget* W(const TControl& c) {
    QWidget* w = qt::WidgetOf(c);
    // Throws std::logic_error naming the control when it has no widget, instead of handing on a
    // null pointer.
    if (!w) throw std::logic_error("no widget for " + c.Name());
    return w;
  }
  static Qt::Key QtKey(Key key) {
    switch (key) {
      case Key::Tab: return Qt::Key_Tab;
      case Key::Return: return Qt::Key_Return;
      case Key::Space: return Qt::Key_Space;
      case Key::Escape: return Qt::Key_Escape;
    }
    return Qt::Key_unknown;
  }
  // Runs `step` from the event loop, whichever is running, until it is done.
  void Poll(std::function<bool()> step) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    t->setInterval(5);
    // The timer stops before the step runs, so a step that opens a nested loop is not entered
    // again by this timer meanwhile. The isActive check drops a timeout that arrives while the
    // timer is stopped, and a step that is not done restarts it.
    QObject::connect(t, &QTimer::timeout, [t, step] {
      if (!t->isActive()) return;
      t->stop();
      if (!step()) t->start();
    });
    t->start();
    timers_.push_back(std::move(timer));
  }

  test::TempDir temp_{"vesmira-conformance"};
  // Declared after temp_, so temp_ is constructed before its path is read.
  std::filesystem::path dir_ = temp_.path();
  std::vector<std::unique_ptr<QTimer>> timers_;
};

}  // namespace vesmira::widgets::conformance
