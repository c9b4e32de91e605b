#pragma once
// The back end for tests: no native widgets. Modal dialogs and message boxes
// are answered by a script, and what the program showed is recorded.
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/backend.h"
#include "widgets/controls.h"
#include "widgets/form.h"
#include "widgets/layout.h"
#include "widgets/posted_tasks.h"

namespace vesmira::widgets::headless {

// What the peer last showed of a control: kept up to date only through the
// model's change notifications, so a missed notification shows as a mismatch.
struct Mirror {
  std::string text;
  int item_index = -1;
  std::vector<std::string> items;
  std::vector<std::string> lines;
  bool checked = false;
  bool read_only = false;  // an edit box's
  bool visible = true;
  bool enabled = true;
  TCursor cursor = TCursor::crDefault;
  TRect bounds;  // where the control is, for the window's present size
  // The window's client size when the bounds were set (anchors follow from there).
  int base_width = 0, base_height = 0;
};

class HeadlessBackend : public Backend {
 public:
  using FormAction = std::function<void(TForm&)>;

  // --- The script ---
  // Run by RunEventLoop in order until the application terminates; when it
  // runs out the loop ends too (RanDry() tells).
  void QueueEvent(std::function<void()> action) { events_.push_back(std::move(action)); }
  // Answers of the next file dialogs of each kind; nothing means Cancel. An
  // unscripted dialog is cancelled.
  void QueueOpenAnswer(std::optional<std::string> path) { open_answers_.push_back(std::move(path)); }
  void QueueSaveAnswer(std::optional<std::string> path) { save_answers_.push_back(std::move(path)); }
  // What the user does in the next modal showing; the window is closed after
  // it (or at once, without a scripted action) unless the action closed it.
  void QueueModal(FormAction action) { modal_actions_.push_back(std::move(action)); }
  // While set, answers every file dialog in place of the queued answers.
  void SetOnDialog(std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)> hook) {
    on_dialog_ = std::move(hook);
  }
  // Called while each message box is shown (to look at the program then).
  void SetOnMessage(std::function<void(const std::string&)> hook) { on_message_ = std::move(hook); }
  // Called on the windows' thread each time the program waits for work in
  // the background (the user acting while a conversion runs).
  void SetOnServe(std::function<void()> hook) { on_serve_ = std::move(hook); }
  // The next CreateFormPeer for a form of this name throws `e` (the window
  // system failing to make the window).
  void FailPeer(std::string form_name, std::exception_ptr e) { peer_failures_[std::move(form_name)] = e; }

  // --- The user at the native widgets ---
  // The widget takes the new value (the mirror shows it), then the model
  // hears of it through its User* entry point, as from a real back end.
  void UserSelect(TComboBox& list, int index);
  void UserSetChecked(TCheckBox& box, bool checked);
  void UserSetText(TEdit& edit, const std::string& text);
  void UserSetText(TMemo& memo, const std::string& text);
  void UserClick(TButton& button) { button.UserClick(); }
  void UserClick(TLabel& label) { label.UserClick(); }
  void UserClose(TForm& form) { form.UserClose(); }
  // The loop's turns between the user's actions: runs the posted tasks, and
  // those they post, until none is waiting.
  void RunPosted();
  // The user drags the window to this client size: the controls follow
  // their anchors.
  void UserResize(TForm& form, int client_width, int client_height);

  // --- The record ---
  const std::vector<std::string>& Messages() const { return messages_; }
  const std::vector<FileDialogRequest>& Dialogs() const { return dialogs_; }
  // Every window cursor change, in order: form name and cursor.
  const std::vector<std::pair<std::string, TCursor>>& CursorHistory() const { return cursors_; }
  // Every change notification, in order: "Form.Control:Property" text.
  const std::vector<std::string>& Changes() const { return changes_; }
  void ClearRecord();
  // The mirrored state of a control ("Form.Control").
  const Mirror& MirrorOf(const std::string& form, const std::string& control) const;
  // The window's caption as last shown.
  const std::string& Caption(const std::string& form) const;
  // The window's present client size.
  std::pair<int, int> ClientSize(const std::string& form) const;
  // How often a form was shown (also modally) and whether it is showing.
  int ShowCount(const std::string& form) const;
  bool Showing(const std::string& form) const;
  bool RanDry() const { return ran_dry_; }
  bool LoopRunning() const { return loop_running_; }
  // How often the program waited for work in the background.
  int ServeCount() const { return serve_count_; }

  // --- Backend ---
  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override;
  void RunEventLoop() override;
  void QuitEventLoop() override { quit_ = true; }
  void Post(std::function<void()> task) override;
  void ServeEventsUntil(const std::function<bool()>& done) override;
  void ShowMessageBox(const std::string& text) override;
  std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) override;

 private:
  friend class HeadlessPeer;
  struct FormRecord {
    int width = 0, height = 0;
    std::string caption;
    int show_count = 0;
    bool showing = false;
    std::map<std::string, Mirror, std::less<>> controls;
  };

  std::deque<std::function<void()>> events_;
  std::deque<std::optional<std::string>> open_answers_, save_answers_;
  std::deque<FormAction> modal_actions_;
  std::function<void(const std::string&)> on_message_;
  std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)> on_dialog_;
  std::map<std::string, std::exception_ptr> peer_failures_;

  std::vector<std::string> messages_;
  std::vector<FileDialogRequest> dialogs_;
  std::vector<std::pair<std::string, TCursor>> cursors_;
  std::vector<std::string> changes_;
  Mirror& MirrorFor(const TControl& control);
  void Layout(FormRecord& record, const TForm& form);
  std::map<std::string, FormRecord, std::less<>> forms_;
  std::function<void()> on_serve_;
  int serve_count_ = 0;
  PostedTasks posted_;
  bool quit_ = false;
  bool ran_dry_ = false;
  bool loop_running_ = false;
};

const char* PropertyName(Property p);

}  // namespace vesmira::widgets::headless
