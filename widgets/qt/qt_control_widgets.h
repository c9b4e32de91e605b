#pragma once
// Qt widgets that behave as the controls' models expect where Qt's own differ.
#include <functional>
#include <string_view>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace vesmira::widgets::qt {

// A label that reports a click: press and release inside it.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> on_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// A push button that Return and Enter press as well as Space, as the focused
// button of a Windows dialog is pressed.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A picture, centred in the control and scaled down (never up) to fit.
class PictureWidget : public QWidget {
 public:
  using QWidget::QWidget;
  void SetPicture(std::string_view png);
  const QPixmap& Picture() const { return picture_; }
  // Where the picture is drawn, in the widget's coordinates.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap picture_;
};

}  // namespace vesmira::widgets::qt
