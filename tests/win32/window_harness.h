#pragma once
// What the Win32 window tests share (tests/win32 and the back-end contract's
// Win32 driver): looking at native windows, running this thread's queued
// messages, and steps run by timers from whichever message loop is running.
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace vesmira::win32_test {

inline std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The window's whole text.
inline std::wstring TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// The visible dialog-class window of this thread (message box, file dialog).
inline HWND FindDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lp) -> BOOL {
        if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") {
          *reinterpret_cast<HWND*>(lp) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs the queued messages of this thread (the controls' notifications are
// sent at once; posted ones wait for this).
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Steps run by timers from whichever message loop is running (the back
// end's, a modal showing's, a message box's), each until it says it is done.
// One set at a time; its timers end with it.
class Polls {
 public:
  Polls() { current_ = this; }
  ~Polls() {
    for (const auto& [id, step] : steps_) KillTimer(nullptr, id);
    current_ = nullptr;
  }
  Polls(const Polls&) = delete;
  Polls& operator=(const Polls&) = delete;

  void Add(std::function<bool()> step, UINT every_ms = 10) {
    steps_[SetTimer(nullptr, 0, every_ms, &Tick)] = std::move(step);
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    Polls* self = current_;
    if (!self) return;
    const auto it = self->steps_.find(id);
    // A step may run a loop of its own: it is not run again meanwhile.
    if (it == self->steps_.end() || self->running_.count(id)) return;
    self->running_.insert(id);
    const auto step = it->second;
    const bool done = step();
    self->running_.erase(id);
    if (done) {
      KillTimer(nullptr, id);
      self->steps_.erase(id);
    }
  }
  static inline Polls* current_ = nullptr;
  std::map<UINT_PTR, std::function<bool()>> steps_;
  std::set<UINT_PTR> running_;
};

}  // namespace vesmira::win32_test
