#include "widgets/application.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "language/texts.h"
#include "widgets/backend.h"

namespace vesmira::widgets {

TApplication* Application = nullptr;

namespace {

// The message box, or standard error when there is no window system (or the
// box itself fails): a report must never take the program down.
void Report(Backend* backend, const std::string& english) noexcept {
  const char* text = english.c_str();
  std::string translated;
  try {
    translated = language::Tr(english);
    text = translated.c_str();
    if (backend) {
      backend->ShowMessageBox(translated);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace

TApplication::TApplication() {
  if (!Application) Application = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();
  backend_.reset();
  if (Application == this) Application = nullptr;
}

void TApplication::SetBackend(std::unique_ptr<Backend> backend) { backend_ = std::move(backend); }

void TApplication::Initialize() {
  if (!backend_) throw Exception(N_("No window system is available."));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (!main_form_) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  running_ = true;
  struct Leave {
    bool& running;
    ~Leave() { running = false; }
  } leave{running_};
  auto recorded = std::move(recorded_);
  recorded_.clear();
  for (auto& create : recorded) create();
  if (main_form_) main_form_->Show();
  if (!terminated_ && backend_) backend_->RunEventLoop();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (backend_) backend_->QuitEventLoop();
}

void TApplication::ShowException(const Exception& e) { Report(backend_.get(), e.Message()); }

void TApplication::Dispatch(const std::function<void()>& action) noexcept {
  try {
    action();
  } catch (const Exception& e) {
    Report(backend_.get(), e.Message());
  } catch (const std::exception& e) {
    Report(backend_.get(), e.what());
  } catch (...) {
    Report(backend_.get(), "");
  }
}

void ShowMessage(const std::string& text) {
  Backend* backend = Application ? Application->GetBackend() : nullptr;
  if (!backend) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  backend->ShowMessageBox(text);
}

// Shared with the posted task, which may outlive the TSteps that started it.
struct TSteps::Run {
  std::function<bool()> step;
  bool cancelled = false;
  bool ended = false;
  bool stepping = false;
};

void TSteps::Start(std::function<bool()> step) {
  Cancel();
  run_ = std::make_shared<Run>();
  run_->step = std::move(step);
  Backend* backend = Application ? Application->GetBackend() : nullptr;
  if (!backend) {
    while (!run_->cancelled && run_->step()) {
    }
    run_->ended = true;
    return;
  }
  Next(run_);
}

void TSteps::Next(const std::shared_ptr<Run>& run) {
  Backend* backend = Application ? Application->GetBackend() : nullptr;
  if (!backend) return;
  backend->Post([run] {
    if (run->cancelled) return;
    bool more = false;
    run->stepping = true;
    // A step that throws ends the steps; the message box says why.
    Application->Dispatch([&] { more = run->step(); });
    run->stepping = false;
    if (run->cancelled) run->step = nullptr;
    if (more && !run->cancelled) {
      Next(run);
    } else {
      run->ended = true;
    }
  });
}

void TSteps::Cancel() {
  if (!run_) return;
  run_->cancelled = true;
  // What the step holds goes now rather than with the last posted task (a
  // step that cancels itself is let go once it has returned).
  if (!run_->stepping) run_->step = nullptr;
  run_.reset();
}

bool TSteps::Running() const { return run_ && !run_->ended && !run_->cancelled; }

void RunInBackground(const std::function<void()>& work) {
  Backend* backend = Application ? Application->GetBackend() : nullptr;
  if (!backend) {
    work();
    return;
  }
  // Shared with the posted task, which may run after an early return.
  struct State {
    std::atomic<bool> ended{false};
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  std::thread worker([&work, state, backend] {
    try {
      work();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->ended = true;
    // Wakes the loop below; the task itself has nothing left to do.
    backend->Post([state] {});
  });
  backend->ServeEventsUntil([&state] { return state->ended.load(); });
  worker.join();
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace vesmira::widgets
