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
#include "widgets/widgets.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vesmira::widgets::qt_test {

// Every handler a description names records its name; a test may give one
// something more to do.
struct Recorder {
  std::vector<std::string> events;
  std::map<std::string, std::function<void(TObject*)>> extra;
  TCloseAction close_action = TCloseAction::caHide;

  HandlerTable For(const FormDescription& d) {
    HandlerTable h;
    auto add = [&](std::string_view name) {
      if (name.empty()) return;
      std::string n(name);
      h.notify[n] = [this, n](TObject* sender) {
        events.push_back(n);
        if (const auto it = extra.find(n); it != extra.end()) it->second(sender);
      };
    };
    add(d.on_show);
    for (const auto& c : d.controls) {
      add(c.on_click);
      add(c.on_change);
    }
    if (!d.on_close.empty())
      h.close[std::string(d.on_close)] = [this, n = std::string(d.on_close)](TObject*, TCloseAction& action) {
        events.push_back(n);
        action = close_action;
      };
    return h;
  }
  int Count(const std::string& name) const {
    return static_cast<int>(std::count(events.begin(), events.end(), name));
  }
};

class DescribedForm : public TForm {
 public:
  DescribedForm(TObject* owner, const FormDescription& d, Recorder& r) : TForm(owner) { LoadDescription(d, r.For(d)); }
  template <class T>
  T& Get(std::string_view name) const {
    return *Find<T>(name);
  }
};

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
