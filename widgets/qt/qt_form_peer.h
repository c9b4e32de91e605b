#pragma once
// One model form shown as a top-level QWidget with a child widget per control.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include "widgets/backend.h"
#include "widgets/form.h"

class QEventLoop;
class QTimer;

namespace vesmira::widgets::qt {

class FormWindow;

class QtFormPeer final : public FormPeer {
 public:
  explicit QtFormPeer(TForm& form);
  ~QtFormPeer() override;

  void ControlChanged(TControl& control, Property what) override;
  void FormChanged(Property what) override;
  void Show() override;
  void Hide() override;
  void RunModal() override;
  void EndModal() override;

  QWidget* Window() const;
  QWidget* WidgetOf(const TControl& control) const;

  // Called by the window.
  void Resized();
  void CloseRequested();
  bool AcceptsFiles() const;
  void Dropped(const std::vector<std::string>& files);

  // What the user types into a memo reaches its model when typing pauses
  // (copying a large text at every key would make typing slow), and always
  // before anything else that the user does is handled.
  static void FlushAllEdits();

 private:
  QWidget* Create(TControl& control);
  void Apply(TControl& control, Property what);
  void Place(const TControl& control);
  void ApplyTabOrder();
  void ApplyFormCursor();
  void ApplyAcceptFiles();
  void ShowCursorNow();
  void PlaceWindow();
  void FocusFirst();
  // Placed, focused, shown and raised, modal or not.
  void Present(Qt::WindowModality modality);
  void MemoEdited(TMemo& memo);
  void FlushEdits();

  TForm& form_;
  // Deleted by the peer; the pointer clears itself should a parent window
  // take it first.
  QPointer<FormWindow> window_;
  std::map<const TControl*, QWidget*> widgets_;
  // The window's size when each control's bounds were set: the anchored
  // edges keep their distances from there.
  std::map<const TControl*, QSize> base_;
  std::set<TMemo*> edited_;
  QTimer* edit_timer_ = nullptr;  // owned by the window
  QObject* drop_filter_ = nullptr;  // owned by the window
  QEventLoop* modal_loop_ = nullptr;
  bool end_modal_ = false;
  bool placed_ = false;
  // The pointer shapes the widgets had before the window turned busy.
  struct SavedCursor {
    QPointer<QWidget> widget;
    bool had_own;
    QCursor cursor;
  };
  std::vector<SavedCursor> saved_cursors_;
};

}  // namespace vesmira::widgets::qt
