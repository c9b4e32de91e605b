#pragma once
// Forms built from the stored descriptions whose handlers record their names:
// shared by the back-end contract and the back ends' own tests.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resources/forms.h"
#include "widgets/widgets.h"

namespace vesmira::widgets::test_forms {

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

}  // namespace vesmira::widgets::test_forms
