/*
 * Holds the state of a form's controls and mirrors each real change to the form's native peer.
 * Setters store a value and tell the peer only when the value differs. The User* entry points are
 * called by back ends for user actions. They store what the native widget already shows without
 * telling the peer, and they run handlers through Guarded, so an exception from a handler is
 * reported instead of escaping into the back end. Apply copies a stored form description into a
 * control through the same setters.
 */
#include "widgets/controls.h"

#include "language/texts.h"

#include "widgets/application.h"
#include "widgets/backend.h"
#include "widgets/form.h"
#include "widgets/form_description.h"

namespace vesmira::widgets {
namespace {

// When an application object exists, Dispatch catches the exception and shows it. When none
// exists, an exception from the handler reaches the caller.
void Guarded(const std::function<void()>& action) {
  if (Application) {
    Application->Dispatch(action);
  } else {
    action();
  }
}

}  // namespace

void TControl::Changed(Property what) {
  // Before the form has a peer, the value is only stored. The peer reads every control's state
  // when it is made.
  if (owner_ && owner_->Peer()) owner_->Peer()->ControlChanged(*this, what);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left, top_ = top, width_ = width, height_ = height;
  Changed(Property::Bounds);
}

void TControl::SetAnchors(TAnchors anchors) {
  if (anchors == anchors_) return;
  anchors_ = anchors;
  Changed(Property::Anchors);
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(Property::Visible);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Changed(Property::Enabled);
}

void TControl::SetTabOrder(int order) {
  if (order == tab_order_) return;
  tab_order_ = order;
  Changed(Property::TabOrder);
}

void TControl::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  Changed(Property::Text);
}

void TControl::SetFont(const TFontSettings& font) {
  if (font == font_) return;
  font_ = font;
  Changed(Property::Font);
}

void TControl::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Changed(Property::Cursor);
}

void TControl::SetHitTest(bool hit_test) {
  if (hit_test == hit_test_) return;
  hit_test_ = hit_test;
  Changed(Property::HitTest);
}

void TControl::Apply(const ControlDescription& d) {
  SetBounds(d.left, d.top, d.width, d.height);
  SetAnchors(d.anchors);
  SetTabOrder(d.tab_order);
  // Stored texts are written in English and shown in the user's language.
  SetText(language::Tr(d.text));
  SetFont(d.font);
  SetVisible(d.visible);
  SetCursor(d.cursor);
  SetHitTest(d.hit_test);
}

void TLabel::UserClick() {
  // A label answers clicks only when hit testing is on, while a button ignores that flag.
  if (!Visible() || !Enabled() || !HitTest()) return;
  Guarded([this] {
    if (OnClick) OnClick(this);
  });
}

void TButton::UserClick() {
  if (!Visible() || !Enabled()) return;
  Guarded([this] {
    if (OnClick) OnClick(this);
  });
}

void TEdit::SetReadOnly(bool read_only) {
  if (read_only == read_only_) return;
  read_only_ = read_only;
  Changed(Property::ReadOnly);
}

void TEdit::Apply(const ControlDescription& d) {
  TControl::Apply(d);
  SetReadOnly(d.read_only);
}

// Only the model is updated, because the native box already shows the text. A read-only box keeps
// its text.
void TEdit::UserSetText(std::string text) {
  if (read_only_) return;
  text_ = std::move(text);
}

TComboBox::TComboBox(TForm* owner, std::string name) : TControl(owner, std::move(name)) {
  items_.SetOnChange([this](TStrings::Change c) {
    // New or no items: nothing is selected any more, and no event says so.
    const bool had_selection = item_index_ != -1;
    if (c != TStrings::Change::Added) item_index_ = -1;
    Changed(Property::Items);
    // The peer hears about the selection only when one was lost. For example, with item 2 selected
    // and the list replaced, the index becomes -1 and the peer is told Items, then ItemIndex.
    if (had_selection && item_index_ == -1) Changed(Property::ItemIndex);
  });
}

void TComboBox::SetItemIndex(int index) {
  index = Normalize(index);
  if (index == item_index_) return;
  item_index_ = index;
  Changed(Property::ItemIndex);
  // Unlike UserSelect, this calls OnChange directly, without Guarded, so an exception from the
  // handler reaches the caller.
  if (OnChange) OnChange(this);
}

// With no selection (-1), the result is the empty text.
std::string TComboBox::Selected() const { return item_index_ >= 0 ? items_[item_index_] : std::string(); }

void TComboBox::UserSelect(int index) {
  index = Normalize(index);
  if (index == item_index_) return;
  item_index_ = index;
  Guarded([this] {
    if (OnChange) OnChange(this);
  });
}

void TCheckBox::SetIsChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Changed(Property::Checked);
  // A change made in code also raises OnChange unguarded. UserSetChecked raises it through Guarded
  // and does not tell the peer.
  if (OnChange) OnChange(this);
}

void TCheckBox::UserSetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Guarded([this] {
    if (OnChange) OnChange(this);
  });
}

TMemo::TMemo(TForm* owner, std::string name) : TControl(owner, std::move(name)) {
  lines_.SetOnChange([this](TStrings::Change) {
    // When echo_ is false, the lines change without a full Lines notice. Appends and user edits
    // rely on this.
    if (echo_) Changed(Property::Lines);
  });
}

void TMemo::Apply(const ControlDescription& d) {
  TControl::Apply(d);
  // Word wrap and read-only are stored without a notice, which suits a description applied before
  // the peer exists.
  word_wrap_ = d.word_wrap;
  read_only_ = d.read_only;
  lines_.SetText(d.text);
}

void TMemo::AppendLines(std::string_view text) {
  // This records where the new lines begin, so the peer can show only those. For example,
  // appending two lines to three gives appended_from_ = 3.
  appended_from_ = lines_.Count();
  echo_ = false;
  lines_.AddText(text);
  echo_ = true;
  Changed(Property::LinesAdded);
}

void TMemo::UserSetText(std::string_view text) {
  echo_ = false;
  lines_.SetText(text);
  echo_ = true;
}

void TImageControl::SetBitmap(std::string_view png) {
  // There is no equality check here, so the peer is told every time, even when the picture is the
  // same.
  bitmap_ = png;
  Changed(Property::Bitmap);
}

void TImageControl::Apply(const ControlDescription& d) {
  TControl::Apply(d);
  SetBitmap(d.picture);
}

}  // namespace vesmira::widgets
