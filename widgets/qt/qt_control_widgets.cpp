/*
 * Overrides event handlers of three Qt widgets. The label reports a left click only when press and
 * release both land on it. The button treats Return or Enter without modifiers as a click. The
 * picture widget paints a PNG centred and shrunk to fit.
 */
#include "widgets/qt/qt_control_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vesmira::widgets::qt {

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    event->accept();
    // A release outside the label after a press inside only clears the press; no click is
    // reported.
    if (rect().contains(event->position().toPoint()) && on_click) on_click();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void PushButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    // Auto-repeats of a held key are swallowed, so one press clicks once.
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void PictureWidget::SetPicture(std::string_view png) {
  picture_ = QPixmap();
  if (!png.empty())
    picture_.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
  update();
}

QRect PictureWidget::PictureRect() const {
  if (picture_.isNull()) return {};
  QSizeF size = picture_.deviceIndependentSize();
  // A 400x200 picture in a 100x100 widget is scaled to 100x50; a smaller picture keeps its own
  // size.
  if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
  QRectF r(QPointF(), size);
  r.moveCenter(QRectF(rect()).center());
  return r.toAlignedRect();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(PictureRect(), picture_);
}

}  // namespace vesmira::widgets::qt
