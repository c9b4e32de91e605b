// The contract on the headless back end: the stand-in that the forms' tests
// use must behave as the native back ends do.
#include <utility>

#include "conformance_tests.h"
#include "widgets/headless/headless_backend.h"

namespace vesmira::widgets::conformance {
namespace {

// Acts through the headless back end's User* calls and reads every answer from the back end's
// mirror of each control, not from the TControl's own fields. MakeBackend must run first, since
// every other member goes through b_.
class HeadlessDriver {
 public:
  std::unique_ptr<Backend> MakeBackend() {
    auto backend = std::make_unique<headless::HeadlessBackend>();
    b_ = backend.get();
    b_->SetOnMessage([this](const std::string& text) {
      // std::exchange empties the handler as it runs it, so each WhenMessageBox answers only the
      // next box, and a box with no handler waiting is passed over. The buttons are always
      // reported as the single "OK".
      if (auto look = std::exchange(on_message_, nullptr)) look({text, {"OK"}});
    });
    b_->SetOnDialog([this](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
      // The handler is taken and cleared the same way. Without a handler, or when the answer's
      // path is empty, the back end gets no answer.
      auto answer = std::exchange(on_dialog_, nullptr);
      if (!answer) return std::nullopt;
      FileDialogView view{request.kind == FileDialogRequest::Kind::Save, {}, request.filter_index};
      for (const FilterEntry& e : ParseFilter(request.filter)) view.filters.push_back(e.description);
      const FileDialogChoice choice = answer(view);
      if (choice.path.empty()) return std::nullopt;
      // A choice's filter of 0 keeps the request's index: with filter_index 2 and filter 0 the
      // answer carries 2, and with filter 3 it carries 3.
      return FileDialogAnswer{choice.path, choice.filter ? choice.filter : request.filter_index};
    });
    return backend;
  }

  void Show(TForm& form) { form.Show(); }
  void Click(TControl& c) {
    switch (c.Kind()) {
      case ControlKind::Button: b_->UserClick(static_cast<TButton&>(c)); break;
      case ControlKind::Label: b_->UserClick(static_cast<TLabel&>(c)); break;
      case ControlKind::CheckBox: {
        auto& box = static_cast<TCheckBox&>(c);
        // Only a visible, enabled box toggles, and its new state is the inverse of the mirror's,
        // which is the value shown.
        if (box.Visible() && box.Enabled()) b_->UserSetChecked(box, !Mirror(c).checked);
        break;
      }
      default: break;
    }
  }
  void Select(TComboBox& list, int index) { b_->UserSelect(list, index); }
  void Type(TControl& c, const std::string& text) {
    // Only edits and memos take text; any other control is left as it is.
    if (auto* edit = dynamic_cast<TEdit*>(&c)) b_->UserSetText(*edit, text);
    if (auto* memo = dynamic_cast<TMemo*>(&c)) b_->UserSetText(*memo, text);
  }
  // The keys as a native dialog takes them: Return and Space press a button,
  // Space ticks a box, nothing else does anything.
  void Press(TControl& c, Key key) {
    if (c.Kind() == ControlKind::Button && (key == Key::Return || key == Key::Space)) Click(c);
    if (c.Kind() == ControlKind::CheckBox && key == Key::Space) Click(c);
  }
  std::vector<std::string> TabWalk(TForm& form, int keys) {
    std::vector<std::string> ring;
    // The ring starts at the first control in tab order, not at the focused one, and keeps only
    // those the mirror shows visible and enabled.
    for (TControl* c : form.TabOrderList())
      if (Mirror(*c).visible && Mirror(*c).enabled) ring.push_back(c->Name());
    std::vector<std::string> seen;
    // The walk wraps around: a ring of a, b, c walked with 5 keys gives a, b, c, a, b. An empty
    // ring gives an empty list.
    for (int i = 0; i < keys && !ring.empty(); ++i) seen.push_back(ring[static_cast<std::size_t>(i) % ring.size()]);
    return seen;
  }
  void Resize(TForm& form, int w, int h) { b_->UserResize(form, w, h); }
  void CloseButton(TForm& form) { b_->UserClose(form); }
  void Pump() {}

  TRect Geometry(const TControl& c) const { return Mirror(c).bounds; }
  std::string Text(const TControl& c) const {
    if (c.Kind() != ControlKind::Memo) return Mirror(c).text;
    const auto& lines = Mirror(c).lines;
    std::string text;
    // Lines are joined with '\n' between them and none after, so {"a", "b"} gives "a\nb" and no
    // lines give "".
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
  }
  std::string Caption(const TForm& form) const { return b_->Caption(form.Name()); }
  std::vector<std::string> Items(const TComboBox& c) const { return Mirror(c).items; }
  int ItemIndex(const TComboBox& c) const { return Mirror(c).item_index; }
  bool Checked(const TCheckBox& c) const { return Mirror(c).checked; }
  bool Visible(const TControl& c) const { return Mirror(c).visible; }
  bool Enabled(const TControl& c) const { return Mirror(c).enabled; }
  bool Showing(const TForm& form) const { return b_->Showing(form.Name()); }
  bool BlocksOthers(const TForm& form) const { return Showing(form) && form.InModal(); }
  Pointer PointerOver(const TControl& c) const {
    TCursor window = TCursor::crDefault;
    // The last cursor recorded for the control's form wins. An hourglass there outranks both the
    // control's own cursor and its kind.
    for (const auto& [name, cursor] : b_->CursorHistory())
      if (name == c.Owner()->Name()) window = cursor;
    if (window == TCursor::crHourGlass) return Pointer::Busy;
    if (Mirror(c).cursor == TCursor::crHandPoint) return Pointer::Hand;
    if (c.Kind() == ControlKind::Edit || c.Kind() == ControlKind::Memo) return Pointer::Text;
    return Pointer::Arrow;
  }

  void WhenMessageBox(std::function<void(const MessageBoxView&)> look) { on_message_ = std::move(look); }
  void WhenFileDialog(std::function<FileDialogChoice(const FileDialogView&)> answer) { on_dialog_ = std::move(answer); }
  void WhenModal(TForm&, std::function<void()> action) {
    // The form is not used here. The action goes to the back end's modal queue, and the form that
    // queue later passes to it is ignored.
    b_->QueueModal([action = std::move(action)](TForm&) { action(); });
  }
  void Soon(std::function<void()> action) { b_->QueueEvent(std::move(action)); }
  std::string PathFor(const std::string& name) const { return "/tmp/vesmira-conformance/" + name; }

 private:
  // Mirrors are keyed by the owning form's name and the control's name, so the control must have
  // an owner.
  const headless::Mirror& Mirror(const TControl& c) const { return b_->MirrorOf(c.Owner()->Name(), c.Name()); }

  headless::HeadlessBackend* b_ = nullptr;
  std::function<void(const MessageBoxView&)> on_message_;
  std::function<FileDialogChoice(const FileDialogView&)> on_dialog_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, BackendConformance, HeadlessDriver);

}  // namespace vesmira::widgets::conformance
