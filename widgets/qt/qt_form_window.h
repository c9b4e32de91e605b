#pragma once
// A form's top-level window, and the filter that takes files dropped on it.
#include <string>
#include <vector>

#include <QObject>
#include <QWidget>

class QMimeData;

namespace vesmira::widgets::qt {

class QtFormPeer;

// The top-level window: its close button asks the model, which decides.
class FormWindow : public QWidget {
 public:
  FormWindow(QtFormPeer& peer, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), peer_(peer) {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QtFormPeer& peer_;
};

// Files dragged from a file manager onto the window or any of its controls
// (an edit box would otherwise take the names as text).
class DropFilter : public QObject {
 public:
  DropFilter(QtFormPeer& peer, QObject* parent) : QObject(parent), peer_(peer) {}

  // The local files a drag carries, as the file system spells them.
  static std::vector<std::string> LocalFiles(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtFormPeer& peer_;
};

}  // namespace vesmira::widgets::qt
