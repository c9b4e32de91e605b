// The back end itself: window classes, the message loops and tasks posted
// from other threads; and the look-ups that tests use.
#include "widgets/win32/win32_backend.h"

#include <commctrl.h>
#include <objbase.h>

#include "widgets/win32/backend_internal.h"

namespace vesmira::widgets {

std::unique_ptr<Backend> CreateNativeBackend() { return win32::CreateWin32Backend(); }

namespace win32 {
namespace {

constexpr wchar_t kPostClass[] = L"VesmiraPosted";
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT_PTR kRunPostedTimer = 1;

Win32FormPeer* PeerOf(const TForm& form) { return dynamic_cast<Win32FormPeer*>(form.Peer()); }

WNDCLASSEXW ClassOf(const wchar_t* name, WNDPROC proc, HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = name;
  return window_class;
}

}  // namespace

bool IsOwnForm(HWND hwnd) {
  wchar_t name[32] = {};
  return hwnd && GetClassNameW(hwnd, name, 32) && lstrcmpW(name, kFormClass) == 0;
}

Win32Backend::Win32Backend() {
  // The shell's dialogs and imaging want a single-threaded apartment here.
  com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW form = ClassOf(kFormClass, &Win32FormPeer::FormProc, instance);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  // The program's icon is its first icon resource, whatever its name.
  EnumResourceNamesW(instance, RT_GROUP_ICON, &TakeFirstIcon, reinterpret_cast<LONG_PTR>(&form));
  RegisterClassExW(&form);
  const WNDCLASSEXW image = ClassOf(kImageClass, &Win32FormPeer::ImageProc, instance);
  RegisterClassExW(&image);
  // A message-only window: its style and cursor go unused.
  const WNDCLASSEXW post = ClassOf(kPostClass, &Win32Backend::PostProc, instance);
  RegisterClassExW(&post);
  post_window_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  SetWindowLongPtrW(post_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

BOOL CALLBACK Win32Backend::TakeFirstIcon(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* f = reinterpret_cast<WNDCLASSEXW*>(param);
  f->hIcon = static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  f->hIconSm = static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  return FALSE;
}

Win32Backend::~Win32Backend() {
  if (post_window_) {
    SetWindowLongPtrW(post_window_, GWLP_USERDATA, 0);
    DestroyWindow(post_window_);
  }
  if (com_) CoUninitialize();
}

std::unique_ptr<FormPeer> Win32Backend::CreateFormPeer(TForm& form) {
  return std::make_unique<Win32FormPeer>(*this, form);
}

void Win32Backend::RunEventLoop() {
  MSG msg;
  while (!quit_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) break;  // WM_QUIT or an error
    Dispatch(msg);
  }
  quit_ = false;
}

void Win32Backend::QuitEventLoop() {
  quit_ = true;
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // wake the loop
}

void Win32Backend::Post(std::function<void()> task) {
  // A task posting the next part of its work while input, painting or a timer
  // waits: a posted message would come before those, a timer's comes after.
  const bool behind = GetCurrentThreadId() == thread_ && running_posted_ > 0 &&
                      HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0;
  posted_.Push(std::move(task));
  if (behind) {
    SetTimer(post_window_, kRunPostedTimer, 0, nullptr);
  } else {
    // A window's message, so that every loop (a message box's too) runs it.
    PostMessageW(post_window_, kRunPosted, 0, 0);
  }
}

// Also the loop of a modal showing.
void Win32Backend::ServeEventsUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      return;
    }
    Dispatch(msg);
  }
}

LRESULT CALLBACK Win32Backend::PostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunPosted || (msg == WM_TIMER && wp == kRunPostedTimer)) {
    if (msg == WM_TIMER) KillTimer(hwnd, kRunPostedTimer);
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      struct Running {
        int& depth;
        explicit Running(int& d) : depth(d) { ++depth; }
        ~Running() { --depth; }
      } running(backend->running_posted_);
      backend->posted_.RunWaiting();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// One message on its way: the dialog manager first (Tab, arrows, mnemonics).
void Win32Backend::Dispatch(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (root && IsOwnForm(root) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

std::unique_ptr<Backend> CreateWin32Backend() { return std::make_unique<Win32Backend>(); }

HWND FormWindow(const TForm& form) {
  const Win32FormPeer* peer = PeerOf(form);
  return peer ? peer->Window() : nullptr;
}

HWND ControlWindow(const TControl& control) {
  const Win32FormPeer* peer = control.Owner() ? PeerOf(*control.Owner()) : nullptr;
  return peer ? peer->ControlHandle(control) : nullptr;
}

UINT FormDpi(const TForm& form) {
  const Win32FormPeer* peer = PeerOf(form);
  return peer ? peer->WindowDpiValue() : 96;
}

}  // namespace win32
}  // namespace vesmira::widgets
