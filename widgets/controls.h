#pragma once
// Portable control models. A control holds its state and raises its events;
// the form's peer (back end) mirrors that state to a native widget and feeds
// the user's actions back through the User* entry points.
//
// Event rules (the programs rely on them):
// - Setting a property from code raises the control's event only where said
//   below, and an exception from that handler goes to the caller.
// - A User* entry point is the back end reporting what the user did. It never
//   echoes the reported value back to the peer (the native widget shows it
//   already); any further change that handlers make is told to the peer.
//   Exceptions from handlers run there are shown in the message box and the
//   program goes on (TApplication::Dispatch).
#include <string>
#include <string_view>

#include "widgets/strings.h"
#include "widgets/types.h"

namespace vesmira::widgets {

enum class Property;
struct ControlDescription;

class TControl : public TObject {
 public:
  TControl(TForm* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  virtual ControlKind Kind() const = 0;
  TForm* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);

  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // Place in the keyboard focus order; -1 for a control that takes no focus.
  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int order);

  // The caption of a label, button or check box; the text of an edit box.
  const std::string& Text() const { return text_; }
  void SetText(std::string text);

  const TFontSettings& Font() const { return font_; }
  void SetFont(const TFontSettings& font);

  // Pointer shape over the control.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  // Whether the control receives pointer clicks (a label only when set).
  bool HitTest() const { return hit_test_; }
  void SetHitTest(bool hit_test);

  // Sets every common property from a stored description (no events).
  virtual void Apply(const ControlDescription& d);

 protected:
  // Tells the form's peer, if there is one, that `what` changed.
  void Changed(Property what);

  std::string text_;

 private:
  TForm* owner_;
  std::string name_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAnchors anchors_ = kAnchorsDefault;
  bool visible_ = true;
  bool enabled_ = true;
  int tab_order_ = -1;
  TFontSettings font_;
  TCursor cursor_ = TCursor::crDefault;
  bool hit_test_ = true;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  ControlKind Kind() const override { return ControlKind::Label; }
  TNotifyEvent OnClick;
  // The user clicked the label (only when it is visible, enabled and hit-testable).
  void UserClick();
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  ControlKind Kind() const override { return ControlKind::Button; }
  TNotifyEvent OnClick;
  // The user pressed the button (ignored while it is hidden or disabled).
  void UserClick();
};

class TEdit : public TControl {
 public:
  using TControl::TControl;
  ControlKind Kind() const override { return ControlKind::Edit; }
  // Read-only: the user can focus the box and select and copy its text but
  // not change it; code still sets it.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  void Apply(const ControlDescription& d) override;
  // The user edited the text (ignored while the box is read-only).
  void UserSetText(std::string text);

 private:
  bool read_only_ = false;
};

class TComboBox : public TControl {
 public:
  TComboBox(TForm* owner, std::string name);
  ControlKind Kind() const override { return ControlKind::ComboBox; }

  // Adding items never selects one; clearing (or replacing) them leaves no
  // selection (-1) and raises nothing.
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  void Clear() { items_.Clear(); }

  // -1: no selection. Selecting raises OnChange whenever the index changes;
  // an index outside the items selects nothing (-1).
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  // The text of the selected item, empty without a selection.
  std::string Selected() const;

  TNotifyEvent OnChange;
  // The user selected an item (or nothing, -1).
  void UserSelect(int index);

 private:
  int Normalize(int index) const { return index >= 0 && index < items_.Count() ? index : -1; }
  TStrings items_;
  int item_index_ = -1;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  ControlKind Kind() const override { return ControlKind::CheckBox; }
  bool IsChecked() const { return checked_; }
  // Raises OnChange only when the state changes.
  void SetIsChecked(bool checked);
  TNotifyEvent OnChange;
  // The user ticked or cleared the box.
  void UserSetChecked(bool checked);

 private:
  bool checked_ = false;
};

class TMemo : public TControl {
 public:
  TMemo(TForm* owner, std::string name);
  ControlKind Kind() const override { return ControlKind::Memo; }
  TStrings& Lines() { return lines_; }
  const TStrings& Lines() const { return lines_; }
  bool WordWrap() const { return word_wrap_; }
  bool ReadOnly() const { return read_only_; }
  void Apply(const ControlDescription& d) override;
  // Adds the lines of `text` after the last one; the peer shows only those,
  // so a long text given in parts costs each part alone.
  void AppendLines(std::string_view text);
  // The first line of the last AppendLines (the peer's to show from there).
  int AppendedFrom() const { return appended_from_; }
  // The user edited the text (all of it, as the widget holds it).
  void UserSetText(std::string_view text);

 private:
  TStrings lines_;
  int appended_from_ = 0;
  bool word_wrap_ = false;
  bool read_only_ = false;
  bool echo_ = true;
};

class TImageControl : public TControl {
 public:
  using TControl::TControl;
  ControlKind Kind() const override { return ControlKind::ImageControl; }
  // Encoded picture (PNG bytes); the view stays valid for the program's run.
  std::string_view Bitmap() const { return bitmap_; }
  void SetBitmap(std::string_view png);
  void Apply(const ControlDescription& d) override;

 private:
  std::string_view bitmap_;
};

}  // namespace vesmira::widgets
