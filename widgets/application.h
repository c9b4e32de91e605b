#pragma once
// The application object: records the forms, creates them when Run starts,
// runs the event loop, and reports exceptions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/exception.h"
#include "widgets/form.h"
#include "widgets/types.h"

namespace vesmira::widgets {

class Backend;

class TApplication : public TObject {
 public:
  // The first application object made becomes the global `Application`.
  TApplication();
  // Destroys the forms (last created first), then the back end.
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The window system; set before Initialize (the program sets the native
  // one, tests the headless one).
  void SetBackend(std::unique_ptr<Backend> backend);
  Backend* GetBackend() const { return backend_.get(); }

  // Prepares the application object: an Exception when there is no back end.
  void Initialize();

  // Before Run: records the form class and the reference that is to receive
  // the new form. During Run: creates the form at once.
  template <class T>
  void CreateForm(T*& reference) {
    auto create = [this, &reference] {
      auto form = std::make_unique<T>(this);
      reference = form.get();
      Adopt(std::move(form));
    };
    if (running_) {
      create();
    } else {
      recorded_.push_back(std::move(create));
    }
  }

  // Creates the recorded forms in order, makes the first the main form and
  // shows it, then runs the event loop until Terminate. An exception from a
  // form's constructor leaves Run at once.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  TForm* MainForm() const { return main_form_; }
  const std::vector<std::unique_ptr<TForm>>& Forms() const { return forms_; }

  // Shows the message in the message box.
  void ShowException(const Exception& e);

  // Runs one piece of event handling: an exception escaping it is shown in
  // the message box (an Exception's message, a standard exception's text, or
  // nothing for anything else) and the program goes on. Every User* entry
  // point runs its handlers through here; back ends use it for anything else
  // they run on behalf of the user.
  void Dispatch(const std::function<void()>& action) noexcept;

 private:
  void Adopt(std::unique_ptr<TForm> form);

  std::unique_ptr<Backend> backend_;
  std::vector<std::function<void()>> recorded_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool running_ = false;
  bool terminated_ = false;
};

// The application object of the process (null before one is made).
extern TApplication* Application;

// The modal message box with one OK button; returns when it is closed.
void ShowMessage(const std::string& text);

// Work on the windows' thread in steps, with the windows served between them
// (painting, input, timers): `step` runs from the event loop, once per turn,
// until it returns false. Cancel, a new Start or the object's end stops it,
// and no step runs after that, so a step may use its owner freely. Without a
// window system the steps run at once, to the end.
class TSteps {
 public:
  TSteps() = default;
  TSteps(const TSteps&) = delete;
  TSteps& operator=(const TSteps&) = delete;
  ~TSteps() { Cancel(); }

  void Start(std::function<bool()> step);
  void Cancel();
  // Whether steps are still to come.
  bool Running() const;

 private:
  struct Run;
  static void Next(const std::shared_ptr<Run>& run);
  std::shared_ptr<Run> run_;
};

// Runs `work` on a worker thread while the windows go on being served, and
// returns when it has ended; an exception from `work` comes out here. Work
// must not touch the windows. Without a window system it runs right here.
void RunInBackground(const std::function<void()>& work);

}  // namespace vesmira::widgets
