#include "widgets/qt/qt_form_window.h"

#include <utility>

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>

#include "widgets/qt/qt_form_peer.h"

namespace vesmira::widgets::qt {

void FormWindow::closeEvent(QCloseEvent* event) {
  // The model hides the window (or ends its modal showing) if it agrees.
  event->ignore();
  peer_.CloseRequested();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  peer_.Resized();
}

std::vector<std::string> DropFilter::LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return files;
}

bool DropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (LocalFiles(drag->mimeData()).empty()) return false;
      // Refused for now (a run goes on): nor may an edit box take the names.
      if (!peer_.AcceptsFiles()) {
        drag->ignore();
        return true;
      }
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> files = LocalFiles(drop->mimeData());
      if (files.empty()) return false;
      if (!peer_.AcceptsFiles()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Handled once the drag has ended: a message box must not hold the
      // file manager's drag open.
      QTimer::singleShot(0, peer_.Window(), [peer = &peer_, files = std::move(files)] { peer->Dropped(files); });
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace vesmira::widgets::qt
