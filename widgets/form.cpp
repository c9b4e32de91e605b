/*
 * Builds a window model from a stored description and runs its showing, modal and closing logic.
 * LoadDescription creates each control, applies its description and binds its click and change
 * handlers by name. Only then does it ask the back end for a peer, so the peer sees every control
 * from the start. Setters skip unchanged values and notify the peer only on a real change.
 * ShowModal, SetModalResult and Close share the modal_, end_requested_ and modal_result_ flags, so
 * a result set during OnShow ends the modal showing before the peer's loop starts.
 */
#include "widgets/form.h"

#include <algorithm>

#include "language/texts.h"
#include "widgets/application.h"
#include "widgets/backend.h"

namespace vesmira::widgets {
namespace {

std::unique_ptr<TControl> MakeControl(ControlKind kind, TForm* owner, std::string name) {
  switch (kind) {
    case ControlKind::Label: return std::make_unique<TLabel>(owner, std::move(name));
    case ControlKind::Button: return std::make_unique<TButton>(owner, std::move(name));
    case ControlKind::Edit: return std::make_unique<TEdit>(owner, std::move(name));
    case ControlKind::ComboBox: return std::make_unique<TComboBox>(owner, std::move(name));
    case ControlKind::CheckBox: return std::make_unique<TCheckBox>(owner, std::move(name));
    case ControlKind::Memo: return std::make_unique<TMemo>(owner, std::move(name));
    case ControlKind::ImageControl: return std::make_unique<TImageControl>(owner, std::move(name));
  }
  // Reached only for a kind value outside the listed enumerators.
  throw Exception("Unknown control kind");
}

template <class Map>
typename Map::mapped_type Handler(const Map& map, std::string_view name) {
  // An empty name means no handler: an empty event is returned, which the callers below test as
  // false.
  if (name.empty()) return {};
  const auto it = map.find(name);
  // A named handler that the table lacks is treated as a description error, not as an ignored
  // event.
  if (it == map.end()) throw Exception("Event handler not found: " + std::string(name));
  return it->second;
}

}  // namespace

TForm::TForm(TObject* owner) : owner_(owner) {}

TForm::~TForm() {
  // Releases the peer before the controls are destroyed.
  peer_.reset();
  controls_.clear();
}

void TForm::LoadDescription(const FormDescription& d, const HandlerTable& handlers) {
  name_ = d.name;
  caption_ = language::Tr(d.caption);
  client_width_ = d.client_width;
  client_height_ = d.client_height;
  position_ = d.position;
  OnShow = Handler(handlers.notify, d.on_show);
  OnClose = Handler(handlers.close, d.on_close);
  for (const ControlDescription& cd : d.controls) {
    auto control = MakeControl(cd.kind, this, std::string(cd.name));
    control->Apply(cd);
    // Both names are looked up for every kind, so an unknown name throws even on a control that
    // has no such event.
    TNotifyEvent click = Handler(handlers.notify, cd.on_click);
    TNotifyEvent change = Handler(handlers.notify, cd.on_change);
    if (auto* l = dynamic_cast<TLabel*>(control.get())) {
      l->OnClick = std::move(click);
    } else if (auto* b = dynamic_cast<TButton*>(control.get())) {
      b->OnClick = std::move(click);
    } else if (click) {
      throw Exception(std::string(cd.name) + " has no click event");
    }
    if (auto* c = dynamic_cast<TComboBox*>(control.get())) {
      c->OnChange = std::move(change);
    } else if (auto* c = dynamic_cast<TCheckBox*>(control.get())) {
      c->OnChange = std::move(change);
    } else if (change) {
      throw Exception(std::string(cd.name) + " has no change event");
    }
    controls_.push_back(std::move(control));
  }
  // With no back end the form gets no peer, and every peer notification below is skipped.
  if (Application && Application->GetBackend()) peer_ = Application->GetBackend()->CreateFormPeer(*this);
}

TControl* TForm::FindControl(std::string_view name) const {
  for (const auto& c : controls_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

std::vector<TControl*> TForm::TabOrderList() const {
  std::vector<TControl*> list;
  for (const auto& c : controls_)
    if (c->TabOrder() >= 0) list.push_back(c.get());
  // stable_sort keeps controls with equal tab order in creation order; controls with -1 were left
  // out above.
  std::stable_sort(list.begin(), list.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return list;
}

void TForm::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  if (peer_) peer_->FormChanged(Property::Caption);
}

void TForm::SetClientSize(int width, int height) {
  if (width == client_width_ && height == client_height_) return;
  client_width_ = width;
  client_height_ = height;
  if (peer_) peer_->FormChanged(Property::ClientSize);
}

void TForm::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (peer_) peer_->FormChanged(Property::FormCursor);
}

void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  // Only the first non-zero result in a modal showing asks the peer to end it; later ones just
  // replace the stored result, and mrNone never ends it.
  if (modal_ && result != mrNone && !end_requested_) {
    end_requested_ = true;
    if (peer_) peer_->EndModal();
  }
}

void TForm::Show() {
  // Already visible: no peer call and no second OnShow.
  if (visible_) return;
  visible_ = true;
  if (peer_) peer_->Show();
  if (OnShow) OnShow(this);
}

void TForm::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (peer_) peer_->Hide();
}

TModalResult TForm::ShowModal() {
  // A form already showing modally, or shown with Show, cannot start a modal showing.
  if (modal_ || visible_) throw Exception("Cannot make a visible window modal");
  modal_ = true;
  end_requested_ = false;
  modal_result_ = mrNone;
  visible_ = true;
  // Leave clears the modal and visible flags and hides the peer however ShowModal exits, including
  // when OnShow or the modal loop throws.
  struct Leave {
    TForm* f;
    ~Leave() {
      f->modal_ = false;
      f->visible_ = false;
      if (f->peer_) f->peer_->Hide();
    }
  } leave{this};
  if (OnShow) OnShow(this);
  // A result set inside OnShow ends the showing before the modal loop is ever entered.
  if (!end_requested_ && peer_) peer_->RunModal();
  return modal_result_;
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  if (modal_) {
    // Keeps a result already set; otherwise a closed modal window returns mrCancel.
    SetModalResult(modal_result_ == mrNone ? mrCancel : modal_result_);
  } else {
    Hide();
  }
  // Runs after the hide or the modal end; a caNone refusal returns above, so it never terminates
  // the application.
  if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::UserClose() {
  if (Application) {
    // Goes through Dispatch, so an exception from OnClose is shown in the message box and the
    // program goes on.
    Application->Dispatch([this] { Close(); });
  } else {
    Close();
  }
}

void TForm::SetAcceptFiles(bool accept) {
  if (accept == accept_files_) return;
  accept_files_ = accept;
  if (peer_) peer_->FormChanged(Property::AcceptFiles);
}

void TForm::UserDropFiles(const std::vector<std::string>& files) {
  // A drop is ignored unless the window accepts files, has a handler and receives at least one
  // file.
  if (!accept_files_ || !OnDropFiles || files.empty()) return;
  auto run = [this, &files] { OnDropFiles(this, files); };
  if (Application) {
    Application->Dispatch(run);
  } else {
    run();
  }
}

}  // namespace vesmira::widgets
