#pragma once
// Shared by the Qt back-end tests: forms built from the stored descriptions
// with handlers that record, and helpers to answer modal boxes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "resources/forms.h"
#include "widgets/qt/qt_backend.h"
#include "tests/backends/recording_form.h"
#include "widgets/widgets.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vesmira::widgets::qt_test {

using test_forms::DescribedForm;
using test_forms::Recorder;

inline QWidget* Native(const TControl& c) {
  QWidget* w = qt::WidgetOf(c);
  EXPECT_NE(w, nullptr) << c.Name();
  return w;
}

// Runs `action` on the next modal widget of type T that appears (polling the
// event loop that the modal showing runs).
template <class T>
void WhenModal(std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(w);
    }
  });
  timer->start();
}

// Runs `action` once the current event loop runs.
inline void Soon(std::function<void()> action) { QTimer::singleShot(0, action); }

}  // namespace vesmira::widgets::qt_test
