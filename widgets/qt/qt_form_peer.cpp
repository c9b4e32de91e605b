#include "widgets/qt/qt_form_peer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/layout.h"
#include "widgets/qt/qt_control_widgets.h"
#include "widgets/qt/qt_form_window.h"

namespace vesmira::widgets::qt {

namespace {

// Runs under the model's dispatch: an escaping exception is shown in the
// message box and the program goes on (and nothing escapes into Qt).
void Dispatch(const std::function<void()>& action) {
  if (Application) {
    Application->Dispatch(action);
    return;
  }
  try {
    action();
  } catch (...) {
  }
}

std::set<QtFormPeer*>& LivePeers() {
  static std::set<QtFormPeer*> peers;
  return peers;
}

// Something the user did: the models first hear of any text typed before.
void FromUser(const std::function<void()>& action) {
  QtFormPeer::FlushAllEdits();
  Dispatch(action);
}

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Buttons and check boxes take '&' as a mnemonic marker; ours are plain text.
QString Caption(const std::string& s) { return FromUtf8(s).replace(QLatin1Char('&'), QLatin1String("&&")); }

// The lines of a memo from `from` on as the widget holds them: joined by line
// feeds, with one before them when lines come before.
QString JoinLines(const TStrings& lines, int from = 0) {
  qsizetype size = 0;
  for (int i = from; i < lines.Count(); ++i) size += static_cast<qsizetype>(lines[i].size()) + 1;
  QString text;
  text.reserve(size);
  for (int i = from; i < lines.Count(); ++i) {
    if (i) text += QLatin1Char('\n');
    text += FromUtf8(lines[i]);
  }
  return text;
}

Qt::CursorShape Shape(TCursor cursor) {
  switch (cursor) {
    case TCursor::crHourGlass: return Qt::WaitCursor;
    case TCursor::crHandPoint: return Qt::PointingHandCursor;
    case TCursor::crArrow:
    case TCursor::crDefault: break;
  }
  return Qt::ArrowCursor;
}

// The palette role a control's font colour paints.
QPalette::ColorRole TextRole(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
    case ControlKind::ComboBox: return QPalette::ButtonText;
    case ControlKind::Edit:
    case ControlKind::Memo: return QPalette::Text;
    default: return QPalette::WindowText;
  }
}

// A memo too low for two lines under a horizontal scroll bar (the About
// window's two-line system information) does without the bar: long lines
// still scroll with the text cursor, and both lines stay readable.
void FitScrollBars(QPlainTextEdit* memo) {
  const int frame = 2 * memo->frameWidth();
  const int margins = static_cast<int>(std::ceil(2 * memo->document()->documentMargin()));
  const int bar = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
  const int two_lines = 2 * QFontMetrics(memo->font()).lineSpacing();
  const bool room = memo->height() >= frame + margins + two_lines + bar;
  memo->setHorizontalScrollBarPolicy(room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace

QtFormPeer::QtFormPeer(TForm& form) : form_(form) {
  // A form other than the main one belongs to the main window: its window
  // stays above it and is centred over it.
  QWidget* parent = nullptr;
  Qt::WindowFlags flags = Qt::Window;
  if (Application && Application->MainForm() && Application->MainForm() != &form) {
    if (auto* main = dynamic_cast<QtFormPeer*>(Application->MainForm()->Peer())) {
      parent = main->Window();
      flags = Qt::Dialog;
    }
  }
  window_ = new FormWindow(*this, parent, flags);
  window_->setObjectName(FromUtf8(form.Name()));
  window_->setWindowTitle(FromUtf8(form.Caption()));
  window_->resize(form.ClientWidth(), form.ClientHeight());
  edit_timer_ = new QTimer(window_);
  edit_timer_->setSingleShot(true);
  edit_timer_->setInterval(250);
  QObject::connect(edit_timer_, &QTimer::timeout, window_, [this] { FlushEdits(); });
  LivePeers().insert(this);
  for (const auto& control : form.Controls()) widgets_[control.get()] = Create(*control);
  ApplyTabOrder();
  if (form.Cursor() != TCursor::crDefault) ApplyFormCursor();
  if (form.AcceptFiles()) ApplyAcceptFiles();
}

bool QtFormPeer::AcceptsFiles() const { return form_.AcceptFiles(); }

void QtFormPeer::ApplyAcceptFiles() {
  if (!window_) return;
  if (form_.AcceptFiles()) window_->setAcceptDrops(true);
  if (!drop_filter_ && form_.AcceptFiles()) {
    drop_filter_ = new DropFilter(*this, window_);
    window_->installEventFilter(drop_filter_);
    for (QWidget* w : window_->findChildren<QWidget*>()) w->installEventFilter(drop_filter_);
  }
}

void QtFormPeer::Dropped(const std::vector<std::string>& files) {
  FromUser([&] { form_.UserDropFiles(files); });
}

QtFormPeer::~QtFormPeer() {
  LivePeers().erase(this);
  edited_.clear();
  if (modal_loop_) modal_loop_->quit();
  // The children go with the window; the map only points at them.
  widgets_.clear();
  base_.clear();
  delete window_.data();
}

QWidget* QtFormPeer::Window() const { return window_.data(); }

QWidget* QtFormPeer::WidgetOf(const TControl& control) const {
  const auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

QWidget* QtFormPeer::Create(TControl& control) {
  QWidget* widget = nullptr;
  QWidget* parent = window_.data();
  switch (control.Kind()) {
    case ControlKind::Label: {
      auto* label = new ClickLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      auto* model = static_cast<TLabel*>(&control);
      label->on_click = [model] { FromUser([model] { model->UserClick(); }); };
      widget = label;
      break;
    }
    case ControlKind::Button: {
      auto* button = new PushButton(parent);
      auto* model = static_cast<TButton*>(&control);
      QObject::connect(button, &QPushButton::clicked, button, [model] { FromUser([model] { model->UserClick(); }); });
      widget = button;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      auto* model = static_cast<TEdit*>(&control);
      QObject::connect(edit, &QLineEdit::textChanged, edit,
                       [model](const QString& text) { FromUser([&] { model->UserSetText(text.toStdString()); }); });
      widget = edit;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      auto* model = static_cast<TComboBox*>(&control);
      // Fires for the user's choices only: every change made for the model is
      // applied with the widget's signals blocked.
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                       [model](int index) { FromUser([&] { model->UserSelect(index); }); });
      widget = combo;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(parent);
      auto* model = static_cast<TCheckBox*>(&control);
      QObject::connect(box, &QCheckBox::toggled, box,
                       [model](bool checked) { FromUser([&] { model->UserSetChecked(checked); }); });
      widget = box;
      break;
    }
    case ControlKind::Memo: {
      auto* memo = new QPlainTextEdit(parent);
      auto* model = static_cast<TMemo*>(&control);
      memo->setLineWrapMode(model->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
      memo->setReadOnly(model->ReadOnly());
      // Tab moves on through the window's tab order.
      memo->setTabChangesFocus(true);
      // A slim inner margin, as the memos are laid out for one.
      memo->document()->setDocumentMargin(2);
      QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this, model] { MemoEdited(*model); });
      widget = memo;
      break;
    }
    case ControlKind::ImageControl: widget = new PictureWidget(parent); break;
  }
  widget->setObjectName(FromUtf8(control.Name()));
  widgets_[&control] = widget;
  for (Property p : {Property::Bounds, Property::Text, Property::Font, Property::Enabled, Property::HitTest,
                     Property::Items, Property::Checked, Property::ReadOnly, Property::Lines, Property::Bitmap,
                     Property::Visible})
    Apply(control, p);
  if (control.Cursor() != TCursor::crDefault) Apply(control, Property::Cursor);
  return widget;
}

void QtFormPeer::ControlChanged(TControl& control, Property what) { Apply(control, what); }

void QtFormPeer::Apply(TControl& control, Property what) {
  QWidget* widget = WidgetOf(control);
  if (!widget) return;
  // A change the model made is shown, never reported back to it.
  const QSignalBlocker blocker(widget);
  switch (what) {
    case Property::Bounds:
    case Property::Anchors:
      base_[&control] = window_->size();
      Place(control);
      break;
    case Property::Visible: widget->setVisible(control.Visible()); break;
    case Property::Enabled: widget->setEnabled(control.Enabled()); break;
    case Property::TabOrder: ApplyTabOrder(); break;
    case Property::Text:
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(FromUtf8(control.Text()));
      } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(Caption(control.Text()));
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() != FromUtf8(control.Text())) edit->setText(FromUtf8(control.Text()));
      }
      break;
    case Property::Font: {
      const TFontSettings& settings = control.Font();
      QFont font = QApplication::font(widget);
      // Sizes are logical pixels, like every other measure of the window.
      if (settings.size > 0) font.setPixelSize(std::max(1, static_cast<int>(std::lround(settings.size))));
      font.setUnderline(settings.underline);
      widget->setFont(font);
      QPalette palette;
      if (settings.color != claNull) palette.setColor(TextRole(control.Kind()), QColor::fromRgba(settings.color));
      widget->setPalette(palette);
      if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) FitScrollBars(memo);
      break;
    }
    case Property::Cursor:
      // While the window is busy every widget shows the busy cursor; the
      // control's own comes back with the window's.
      if (form_.Cursor() != TCursor::crDefault) break;
      if (control.Cursor() == TCursor::crDefault) {
        // Back to the widget's own shape (an edit box's text cursor).
        if (widget->property("vesmiraCursor").toBool()) widget->unsetCursor();
        widget->setProperty("vesmiraCursor", false);
      } else {
        widget->setCursor(Shape(control.Cursor()));
        widget->setProperty("vesmiraCursor", true);
      }
      break;
    case Property::HitTest: widget->setAttribute(Qt::WA_TransparentForMouseEvents, !control.HitTest()); break;
    case Property::Items:
    case Property::ItemIndex:
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        const auto& model = static_cast<const TComboBox&>(control);
        QStringList items;
        for (const auto& item : model.Items().Lines()) items << FromUtf8(item);
        bool same = combo->count() == items.size();
        for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == items[i];
        if (!same) {
          combo->clear();
          // A QComboBox selects the first item added to an empty list; the
          // model does not, and the next line puts its selection back.
          combo->addItems(items);
        }
        combo->setCurrentIndex(model.ItemIndex());
      }
      break;
    case Property::Checked:
      if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(static_cast<const TCheckBox&>(control).IsChecked());
      break;
    case Property::ReadOnly:
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setReadOnly(static_cast<const TEdit&>(control).ReadOnly());
      break;
    case Property::Lines:
      if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        auto& model = static_cast<TMemo&>(control);
        // The model's text replaces whatever was typed and not yet taken.
        edited_.erase(&model);
        memo->setPlainText(JoinLines(model.Lines()));
      }
      break;
    case Property::LinesAdded:
      if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
        const auto& model = static_cast<const TMemo&>(control);
        QTextDocument* document = memo->document();
        // Through a cursor of its own: the user's cursor, selection and view
        // stay where they are. The program's text is not the user's to undo.
        document->setUndoRedoEnabled(false);
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(JoinLines(model.Lines(), model.AppendedFrom()));
        document->setUndoRedoEnabled(true);
      }
      break;
    case Property::Bitmap:
      if (auto* picture = dynamic_cast<PictureWidget*>(widget))
        picture->SetPicture(static_cast<const TImageControl&>(control).Bitmap());
      break;
    case Property::Caption:
    case Property::ClientSize:
    case Property::FormCursor: break;
    case Property::AcceptFiles: break;
  }
}

// The control's place for the window's present size: the anchored edges
// follow the growth since the bounds were set (widgets/layout.h).
void QtFormPeer::Place(const TControl& control) {
  QWidget* widget = WidgetOf(control);
  if (!widget) return;
  const auto base = base_.find(&control);
  if (base == base_.end()) return;
  const TRect r = AnchoredBounds({control.Left(), control.Top(), control.Width(), control.Height()}, control.Anchors(),
                                 window_->width() - base->second.width(), window_->height() - base->second.height());
  widget->setGeometry(r.left, r.top, r.width, r.height);
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) FitScrollBars(memo);
}

void QtFormPeer::Resized() {
  for (const auto& control : form_.Controls()) Place(*control);
}

void QtFormPeer::ApplyTabOrder() {
  const auto order = form_.TabOrderList();
  for (const auto& control : form_.Controls()) {
    QWidget* widget = WidgetOf(*control);
    if (!widget) continue;
    const bool focusable = control->TabOrder() >= 0;
    if (!focusable) {
      widget->setFocusPolicy(Qt::NoFocus);
    } else if (widget->focusPolicy() == Qt::NoFocus) {
      widget->setFocusPolicy(Qt::StrongFocus);
    }
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    QWidget* a = WidgetOf(*order[i - 1]);
    QWidget* b = WidgetOf(*order[i]);
    if (a && b) QWidget::setTabOrder(a, b);
  }
}

void QtFormPeer::FormChanged(Property what) {
  switch (what) {
    case Property::Caption: window_->setWindowTitle(FromUtf8(form_.Caption())); break;
    case Property::ClientSize: window_->resize(form_.ClientWidth(), form_.ClientHeight()); Resized(); break;
    case Property::FormCursor:
      ApplyFormCursor();
      // A long step follows on this thread: show the cursor and the state of
      // the controls now rather than when the events run again.
      if (window_->isVisible()) window_->repaint();
      break;
    case Property::AcceptFiles: ApplyAcceptFiles(); break;
    default: break;
  }
}

void QtFormPeer::ApplyFormCursor() {
  const TCursor cursor = form_.Cursor();
  if (cursor != TCursor::crDefault) {
    // Widgets with a shape of their own (edit boxes, the link) would show it
    // over the window's, so all of them take the window's shape for now.
    if (saved_cursors_.empty()) {
      saved_cursors_.push_back({window_.data(), window_->testAttribute(Qt::WA_SetCursor), window_->cursor()});
      for (QWidget* w : window_->findChildren<QWidget*>())
        saved_cursors_.push_back({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
    }
    for (auto& saved : saved_cursors_)
      if (saved.widget) saved.widget->setCursor(Shape(cursor));
    ShowCursorNow();
    return;
  }
  for (auto& saved : saved_cursors_) {
    if (!saved.widget) continue;
    if (saved.had_own) {
      saved.widget->setCursor(saved.cursor);
    } else {
      saved.widget->unsetCursor();
    }
  }
  saved_cursors_.clear();
  // The controls' own shapes, changed or not while the window was busy.
  for (const auto& control : form_.Controls())
    if (control->Cursor() != TCursor::crDefault || WidgetOf(*control)->property("vesmiraCursor").toBool())
      Apply(*control, Property::Cursor);
  ShowCursorNow();
}

// Qt shows a widget's cursor when it next handles the pointer, which during a
// long step is too late: the window takes the shape of the widget under the
// pointer at once.
void QtFormPeer::ShowCursorNow() {
  QWindow* native = window_->windowHandle();
  if (!native || !window_->isVisible()) return;
  QWidget* under = window_->childAt(window_->mapFromGlobal(QCursor::pos()));
  native->setCursor((under ? under : window_.data())->cursor());
}

void QtFormPeer::PlaceWindow() {
  const TFormPosition position = form_.Position();
  if (position == TFormPosition::poDefault || (position == TFormPosition::poScreenCenter && placed_)) return;
  QRect area;
  if (position == TFormPosition::poMainFormCenter && Application && Application->MainForm() &&
      Application->MainForm() != &form_) {
    if (auto* main = dynamic_cast<QtFormPeer*>(Application->MainForm()->Peer()))
      if (main->Window()->isVisible()) area = main->Window()->frameGeometry();
  }
  QScreen* screen = nullptr;
  if (area.isNull()) {
    screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    area = screen->availableGeometry();
  } else {
    screen = QGuiApplication::screenAt(area.center());
  }
  // The frame's size is known once the window has been shown; before that
  // the client area is centred.
  const QMargins frame = placed_ ? QMargins(window_->geometry().left() - window_->frameGeometry().left(),
                                            window_->geometry().top() - window_->frameGeometry().top(),
                                            window_->frameGeometry().right() - window_->geometry().right(),
                                            window_->frameGeometry().bottom() - window_->geometry().bottom())
                                 : QMargins();
  QRect outer(QPoint(), window_->size().grownBy(frame));
  outer.moveCenter(area.center());
  // Keep the title bar on the screen.
  if (screen) {
    const QRect avail = screen->availableGeometry();
    outer.moveLeft(std::max(avail.left(), std::min(outer.left(), avail.right() - outer.width() + 1)));
    outer.moveTop(std::max(avail.top(), std::min(outer.top(), avail.bottom() - outer.height() + 1)));
  }
  window_->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window_->size()));
  placed_ = true;
}

void QtFormPeer::FocusFirst() {
  if (window_->focusWidget()) return;
  for (TControl* control : form_.TabOrderList()) {
    QWidget* widget = WidgetOf(*control);
    if (widget && control->Visible() && control->Enabled()) {
      widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void QtFormPeer::Present(Qt::WindowModality modality) {
  window_->setWindowModality(modality);
  PlaceWindow();
  FocusFirst();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void QtFormPeer::Show() { Present(Qt::NonModal); }

void QtFormPeer::Hide() {
  FlushEdits();
  window_->hide();
}

void QtFormPeer::MemoEdited(TMemo& memo) {
  edited_.insert(&memo);
  edit_timer_->start();
}

void QtFormPeer::FlushEdits() {
  edit_timer_->stop();
  const auto edited = std::move(edited_);
  edited_.clear();
  for (TMemo* memo : edited) {
    auto* widget = qobject_cast<QPlainTextEdit*>(WidgetOf(*memo));
    if (widget) Dispatch([&] { memo->UserSetText(widget->toPlainText().toStdString()); });
  }
}

void QtFormPeer::FlushAllEdits() {
  const auto peers = LivePeers();
  for (QtFormPeer* peer : peers)
    if (LivePeers().count(peer)) peer->FlushEdits();
}

void QtFormPeer::RunModal() {
  end_modal_ = false;
  Present(Qt::ApplicationModal);
  if (end_modal_) return;
  QEventLoop loop;
  modal_loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  modal_loop_ = nullptr;
}

void QtFormPeer::EndModal() {
  end_modal_ = true;
  if (modal_loop_) modal_loop_->quit();
}

void QtFormPeer::CloseRequested() {
  TForm* form = &form_;
  FromUser([form] { form->UserClose(); });
}

}  // namespace vesmira::widgets::qt
