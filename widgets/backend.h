#pragma once
// What a window system offers the control models. A back end mirrors model
// state to native widgets and feeds user actions back through the models'
// User* entry points (controls.h, TForm::UserClose), never raising a model
// event for a change the model made itself.
//
// Back ends: widgets/headless (tests), widgets/qt (Linux), widgets/win32.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgets/types.h"

namespace vesmira::widgets {

// What changed, told to the peer after the model has changed it.
enum class Property {
  // Controls
  Bounds, Anchors, Visible, Enabled, TabOrder, Text, Font, Cursor, HitTest,
  Items,      // list items (the selection is told separately when it changes)
  ItemIndex,
  Checked,
  ReadOnly,   // an edit box's
  Lines,      // memo lines (all of them replaced)
  LinesAdded, // memo lines added at the end (TMemo::AppendedFrom on)
  Bitmap,
  // Forms
  Caption,
  ClientSize,
  FormCursor,
  AcceptFiles,  // whether files may be dropped on the window
};

// The native side of one form and its controls. Made by the back end from a
// fully built model (read every control's state then); destroyed with the
// form, before its controls.
class FormPeer {
 public:
  virtual ~FormPeer() = default;
  // A control of the form changed `what`: show the model's value. Must not
  // call back into the model's User* entry points.
  virtual void ControlChanged(TControl& control, Property what) = 0;
  // The form changed `what` (Caption, ClientSize, FormCursor). A cursor
  // change must show at once: a long step on this thread usually follows.
  virtual void FormChanged(Property what) = 0;
  // Show and hide the window without modality. The first showing places the
  // window as the form's Position says.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Shows the window modally over the others and runs events until
  // EndModal; the model has already run OnShow. Returns after EndModal.
  virtual void RunModal() = 0;
  // Ends RunModal (the model calls it from Close or SetModalResult, inside
  // a handler running under RunModal).
  virtual void EndModal() = 0;
};

struct FileDialogRequest {
  enum class Kind { Open, Save } kind = Kind::Open;
  std::string filter;     // "Text files (*.txt)|*.txt|..." (see ParseFilter)
  int filter_index = 1;   // 1-based, preselected
  std::string file_name;  // initial name, may be empty
};

struct FileDialogAnswer {
  std::string file_name;  // full path, UTF-8
  int filter_index = 1;   // the filter chosen, 1-based
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) = 0;
  // Runs events until QuitEventLoop.
  virtual void RunEventLoop() = 0;
  virtual void QuitEventLoop() = 0;
  // Runs `task` on the windows' thread from its event loop (any loop: the
  // main one, a modal one, ServeEventsUntil). Callable from any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Serves the windows' events (painting, input, posted tasks) until `done`
  // says so; it is asked after each posted task. Returns early only when
  // the application is being ended.
  virtual void ServeEventsUntil(const std::function<bool()>& done) = 0;
  // Modal box with the text and one OK button; returns when it is closed.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // Modal file dialog; nothing when the user cancelled. The save dialog does
  // not ask before an existing file is chosen and adds no extension.
  virtual std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) = 0;
};

// The running system's back end: Qt on Linux, Win32 on Windows. Defined by
// the native back-end library, not by the model.
std::unique_ptr<Backend> CreateNativeBackend();

}  // namespace vesmira::widgets
