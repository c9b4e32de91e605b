#pragma once
// A window: built from a stored description, owns its controls and its peer.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/controls.h"
#include "widgets/exception.h"
#include "widgets/form_description.h"
#include "widgets/types.h"

namespace vesmira::widgets {

class FormPeer;

// The handlers a form class offers to its description, by name.
struct HandlerTable {
  std::map<std::string, TNotifyEvent, std::less<>> notify;
  std::map<std::string, TCloseEvent, std::less<>> close;
};

class TForm : public TObject {
 public:
  explicit TForm(TObject* owner);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TObject* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  void SetClientSize(int width, int height);

  TFormPosition Position() const { return position_; }

  // The window's cursor; the peer shows it at once, as a long step on the
  // user-interface thread may follow.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  bool Visible() const { return visible_; }
  bool InModal() const { return modal_; }
  TModalResult ModalResult() const { return modal_result_; }
  // A non-zero result ends a modal showing.
  void SetModalResult(TModalResult result);

  // Shows the window (OnShow runs each time it becomes visible).
  void Show();
  void Hide();
  // Shows the window modally: OnShow runs, then the peer's modal loop until
  // the window is closed; returns the modal result (mrCancel after Close).
  TModalResult ShowModal();
  // OnClose with the action caHide; caNone keeps the window. A modal window
  // ends its modal showing, another one is hidden; closing the main form
  // terminates the application.
  void Close();

  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  // Set it before SetAcceptFiles(true).
  TDropFilesEvent OnDropFiles;

  // Whether the window takes files dropped on it (off by default).
  bool AcceptFiles() const { return accept_files_; }
  void SetAcceptFiles(bool accept);

  // The user asked the window to close (its close button).
  void UserClose();
  // The user dropped files on the window or one of its controls.
  void UserDropFiles(const std::vector<std::string>& files);

  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* FindControl(std::string_view name) const;
  // Focusable controls in tab order.
  std::vector<TControl*> TabOrderList() const;
  FormPeer* Peer() const { return peer_.get(); }

 protected:
  // Creates the controls of `d`, connects their events to the named handlers
  // (a missing handler is an Exception), then asks the back end for the peer.
  void LoadDescription(const FormDescription& d, const HandlerTable& handlers);

  // The control called `name`, of kind T; an Exception when there is none.
  template <class T>
  T* Find(std::string_view name) const {
    auto* t = dynamic_cast<T*>(FindControl(name));
    if (!t) throw Exception("Control not found: " + std::string(name));
    return t;
  }

 private:
  TObject* owner_;
  std::string name_;
  std::string caption_;
  int client_width_ = 0, client_height_ = 0;
  TFormPosition position_ = TFormPosition::poDefault;
  TCursor cursor_ = TCursor::crDefault;
  bool visible_ = false;
  bool modal_ = false;
  bool end_requested_ = false;
  bool accept_files_ = false;
  TModalResult modal_result_ = mrNone;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::unique_ptr<FormPeer> peer_;
};

}  // namespace vesmira::widgets
