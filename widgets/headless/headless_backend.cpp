/*
 * A windowless back end for scripted runs. Each form's peer keeps a record of client size,
 * caption, showing state and a mirror of every control, keyed by form and control name. Peers copy
 * only the property named in each change notification into the mirror and log the change as text,
 * so scripts can check both the resulting state and the traffic. Scripted user actions update the
 * mirror first, as a screen would, and then call the control's User* entry point. The event loop
 * alternates posted tasks with queued script actions; a modal loop takes at most one queued modal
 * action and then closes the window.
 */
#include "widgets/headless/headless_backend.h"

#include <stdexcept>

#include "widgets/controls.h"

namespace vesmira::widgets::headless {
namespace {

// Copies only the property named by what. Kind-specific cases do nothing on controls of another
// kind, properties without a case change nothing, and bounds are computed by Layout instead.
void Copy(const TControl& c, Property what, Mirror& m) {
  switch (what) {
    case Property::Visible: m.visible = c.Visible(); break;
    case Property::Enabled: m.enabled = c.Enabled(); break;
    case Property::Text: m.text = c.Text(); break;
    case Property::Cursor: m.cursor = c.Cursor(); break;
    case Property::Items:
      if (auto* cb = dynamic_cast<const TComboBox*>(&c)) m.items = cb->Items().Lines();
      break;
    case Property::ItemIndex:
      if (auto* cb = dynamic_cast<const TComboBox*>(&c)) m.item_index = cb->ItemIndex();
      break;
    case Property::Checked:
      if (auto* cb = dynamic_cast<const TCheckBox*>(&c)) m.checked = cb->IsChecked();
      break;
    case Property::ReadOnly:
      if (auto* edit = dynamic_cast<const TEdit*>(&c)) m.read_only = edit->ReadOnly();
      break;
    case Property::Lines:
      if (auto* memo = dynamic_cast<const TMemo*>(&c)) m.lines = memo->Lines().Lines();
      break;
    case Property::LinesAdded:
      if (auto* memo = dynamic_cast<const TMemo*>(&c)) {
        const auto& lines = memo->Lines().Lines();
        m.lines.insert(m.lines.end(), lines.begin() + memo->AppendedFrom(), lines.end());
      }
      break;
    default: break;
  }
}

Mirror Snapshot(const TControl& c) {
  Mirror m;
  // LinesAdded is left out, since Lines already copies every line.
  for (Property p : {Property::Visible, Property::Enabled, Property::Text, Property::Cursor, Property::Items,
                     Property::ItemIndex, Property::Checked, Property::ReadOnly, Property::Lines})
    Copy(c, p, m);
  return m;
}

}  // namespace

const char* PropertyName(Property p) {
  switch (p) {
    case Property::Bounds: return "Bounds";
    case Property::Anchors: return "Anchors";
    case Property::Visible: return "Visible";
    case Property::Enabled: return "Enabled";
    case Property::TabOrder: return "TabOrder";
    case Property::Text: return "Text";
    case Property::Font: return "Font";
    case Property::Cursor: return "Cursor";
    case Property::HitTest: return "HitTest";
    case Property::Items: return "Items";
    case Property::ItemIndex: return "ItemIndex";
    case Property::Checked: return "Checked";
    case Property::ReadOnly: return "ReadOnly";
    case Property::Lines: return "Lines";
    case Property::LinesAdded: return "LinesAdded";
    case Property::Bitmap: return "Bitmap";
    case Property::Caption: return "Caption";
    case Property::ClientSize: return "ClientSize";
    case Property::FormCursor: return "FormCursor";
    case Property::AcceptFiles: return "AcceptFiles";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

class HeadlessPeer : public FormPeer {
 public:
  HeadlessPeer(HeadlessBackend& backend, TForm& form) : backend_(backend), form_(form) {
    // Resets any record left under the same form name, its show count included.
    auto& record = backend_.forms_[form.Name()];
    record = {};
    record.width = form.ClientWidth();
    record.height = form.ClientHeight();
    record.caption = form.Caption();
    for (const auto& c : form.Controls()) {
      Mirror& m = record.controls[c->Name()] = Snapshot(*c);
      // Each mirror records the client size its layout starts from; Layout measures growth against
      // this base.
      m.base_width = record.width;
      m.base_height = record.height;
    }
    backend_.Layout(record, form);
  }
  ~HeadlessPeer() override { Record().showing = false; }

  void ControlChanged(TControl& control, Property what) override {
    backend_.changes_.push_back(form_.Name() + "." + control.Name() + ":" + PropertyName(what));
    auto& record = Record();
    Mirror& m = record.controls[control.Name()];
    Copy(control, what, m);
    // A move or re-anchoring takes the current client size as the new base, so anchors act only on
    // later resizes.
    if (what == Property::Bounds || what == Property::Anchors) {
      m.base_width = record.width;
      m.base_height = record.height;
      backend_.Layout(record, form_);
    }
  }
  void FormChanged(Property what) override {
    backend_.changes_.push_back(form_.Name() + ":" + PropertyName(what));
    // Every form cursor change is kept in order, so a script can see a cursor set and reset within
    // one step.
    if (what == Property::FormCursor) backend_.cursors_.emplace_back(form_.Name(), form_.Cursor());
    if (what == Property::Caption) Record().caption = form_.Caption();
    if (what == Property::ClientSize) {
      auto& record = Record();
      record.width = form_.ClientWidth();
      record.height = form_.ClientHeight();
      backend_.Layout(record, form_);
    }
  }
  void Show() override {
    auto& r = Record();
    // show_count counts only changes from hidden to showing.
    if (!r.showing) ++r.show_count;
    r.showing = true;
  }
  void Hide() override { Record().showing = false; }
  void RunModal() override {
    Show();
    ended_ = false;
    // Takes at most one scripted modal action per modal showing.
    if (!backend_.modal_actions_.empty()) {
      auto action = std::move(backend_.modal_actions_.front());
      backend_.modal_actions_.pop_front();
      action(form_);
    }
    // The user closes the window with its close button.
    if (!ended_) form_.UserClose();
    // A close handler may refuse; a real modal loop would wait on, so a
    // script that leaves the window open is a script error.
    if (!ended_) throw std::logic_error("headless: modal window " + form_.Name() + " left open by the script");
  }
  // Reached through TForm::SetModalResult when the first non-zero result of a modal showing is
  // set.
  void EndModal() override { ended_ = true; }

 private:
  HeadlessBackend::FormRecord& Record() { return backend_.forms_[form_.Name()]; }
  HeadlessBackend& backend_;
  TForm& form_;
  bool ended_ = false;
};

std::unique_ptr<FormPeer> HeadlessBackend::CreateFormPeer(TForm& form) {
  // A failure planted for this form name is thrown once and then removed, so the next peer for
  // that name is created normally.
  const auto failure = peer_failures_.find(form.Name());
  if (failure != peer_failures_.end()) {
    const auto e = failure->second;
    peer_failures_.erase(failure);
    std::rethrow_exception(e);
  }
  return std::make_unique<HeadlessPeer>(*this, form);
}

void HeadlessBackend::RunEventLoop() {
  quit_ = false;
  loop_running_ = true;
  while (!quit_) {
    // Tasks posted to the loop run before the next scripted action; those
    // they post come after it, as a real loop serves the user between them.
    posted_.RunWaiting();
    // A posted task may have quit the loop.
    if (quit_) break;
    if (events_.empty()) {
      // Tasks posted by the tasks just run still get served before the loop counts as dry.
      if (!posted_.Empty()) continue;
      // Records that the loop stopped because the scripted actions ran out, not because of a quit.
      ran_dry_ = true;
      break;
    }
    auto action = std::move(events_.front());
    events_.pop_front();
    action();
  }
  loop_running_ = false;
}

void HeadlessBackend::Post(std::function<void()> task) { posted_.Push(std::move(task)); }

// Repeats until tasks posted while it runs are drained as well.
void HeadlessBackend::RunPosted() {
  while (!posted_.Empty()) posted_.RunWaiting();
}

void HeadlessBackend::ServeEventsUntil(const std::function<bool()>& done) {
  // Counts the waits; on_serve_ runs once per wait, before any task is served.
  ++serve_count_;
  // What the user does while the window waits: once per wait, on this thread.
  if (on_serve_) on_serve_();
  while (!done()) posted_.WaitAndRunOne();
}

void HeadlessBackend::ShowMessageBox(const std::string& text) {
  messages_.push_back(text);
  if (on_message_) on_message_(text);
}

std::optional<FileDialogAnswer> HeadlessBackend::RunFileDialog(const FileDialogRequest& request) {
  dialogs_.push_back(request);
  // A dialog callback, when set, overrides the queued answers.
  if (on_dialog_) return on_dialog_(request);
  auto& answers = request.kind == FileDialogRequest::Kind::Open ? open_answers_ : save_answers_;
  // An empty queue counts as a cancel, and so does a queued empty answer.
  if (answers.empty()) return std::nullopt;
  auto answer = std::move(answers.front());
  answers.pop_front();
  if (!answer) return std::nullopt;
  // The chosen filter index is answered unchanged from the request.
  return FileDialogAnswer{*answer, request.filter_index};
}

Mirror& HeadlessBackend::MirrorFor(const TControl& control) {
  // A control with no owning form has no record to look up.
  if (!control.Owner()) throw std::logic_error("headless: control without a form");
  // operator[] creates an empty mirror for an unknown form or control name instead of failing.
  return forms_[control.Owner()->Name()].controls[control.Name()];
}

void HeadlessBackend::UserSelect(TComboBox& list, int index) {
  // With 3 items, only -1 to 2 are accepted; anything else is a script error, thrown before the
  // mirror or the control changes.
  if (index < -1 || index >= list.Items().Count()) throw std::out_of_range("headless: no such item");
  // As on a screen, a disabled control takes no input.
  if (!MirrorFor(list).enabled) return;
  // The mirror takes the value first, since the control's UserSelect does not echo it to the peer.
  MirrorFor(list).item_index = index;
  list.UserSelect(index);
}

void HeadlessBackend::UserSetChecked(TCheckBox& box, bool checked) {
  if (!MirrorFor(box).enabled) return;
  MirrorFor(box).checked = checked;
  box.UserSetChecked(checked);
}

void HeadlessBackend::UserSetText(TEdit& edit, const std::string& text) {
  // A read-only box takes no typing, as the native ones do not.
  if (MirrorFor(edit).read_only) return;
  MirrorFor(edit).text = text;
  edit.UserSetText(text);
}

void HeadlessBackend::UserSetText(TMemo& memo, const std::string& text) {
  TStrings split;
  // Splits the text with TStrings, so the mirror holds the text as lines.
  split.SetText(text);
  MirrorFor(memo).lines = split.Lines();
  memo.UserSetText(text);
}

void HeadlessBackend::Layout(FormRecord& record, const TForm& form) {
  for (const auto& c : form.Controls()) {
    Mirror& m = record.controls[c->Name()];
    // Bounds follow the anchors by the growth since each control's base: a base width of 300 and a
    // record width of 400 pass a growth of 100.
    m.bounds = AnchoredBounds({c->Left(), c->Top(), c->Width(), c->Height()}, c->Anchors(),
                              record.width - m.base_width, record.height - m.base_height);
  }
}

void HeadlessBackend::UserResize(TForm& form, int client_width, int client_height) {
  // Only the back end's record changes; the form's own ClientWidth and ClientHeight stay as they
  // were.
  auto& record = forms_[form.Name()];
  record.width = client_width;
  record.height = client_height;
  Layout(record, form);
}

const std::string& HeadlessBackend::Caption(const std::string& form) const {
  const auto f = forms_.find(form);
  // Unknown forms are a script error for this query, while ShowCount and Showing answer 0 and
  // false.
  if (f == forms_.end()) throw std::out_of_range("headless: no form " + form);
  return f->second.caption;
}

std::pair<int, int> HeadlessBackend::ClientSize(const std::string& form) const {
  const auto f = forms_.find(form);
  if (f == forms_.end()) throw std::out_of_range("headless: no form " + form);
  return {f->second.width, f->second.height};
}

void HeadlessBackend::ClearRecord() {
  // Clears only the logs; form records and queued answers stay.
  messages_.clear();
  dialogs_.clear();
  cursors_.clear();
  changes_.clear();
}

const Mirror& HeadlessBackend::MirrorOf(const std::string& form, const std::string& control) const {
  const auto f = forms_.find(form);
  if (f == forms_.end()) throw std::out_of_range("headless: no form " + form);
  const auto c = f->second.controls.find(control);
  if (c == f->second.controls.end()) throw std::out_of_range("headless: no control " + form + "." + control);
  return c->second;
}

int HeadlessBackend::ShowCount(const std::string& form) const {
  const auto f = forms_.find(form);
  return f == forms_.end() ? 0 : f->second.show_count;
}

bool HeadlessBackend::Showing(const std::string& form) const {
  const auto f = forms_.find(form);
  return f != forms_.end() && f->second.showing;
}

}  // namespace vesmira::widgets::headless
