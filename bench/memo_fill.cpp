// The window after a large conversion to UTF-8, through the real window on
// the native back end (Qt on Linux, Win32 on Windows or Wine): how long after
// the output file is complete the report comes, whether the window paints,
// runs its timers and takes a click meanwhile, and when the output area holds
// its last line.
//
//   memo_fill [lines|oneline] [MiB] [folder]
//
// "lines": 64-byte lines throughout; "oneline": the first 12 MiB without a
// line break, lines after. The input is Windows-1257, 256 MiB unless said.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/backend.h"
#include "widgets/widgets.h"

#ifdef _WIN32
#include <windows.h>

#include <commctrl.h>

#include "widgets/win32/win32_backend.h"
#else
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "widgets/qt/qt_backend.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesmira::ConverterForm;

// Every time is in seconds from `g_start`, which is reset just before Convert is clicked, so all
// the figures printed at the end count from that click.
Clock::time_point g_start;
double Now() { return std::chrono::duration<double>(Clock::now() - g_start).count(); }

// Filled by the window's thread, except `complete` (the watcher's).
struct Record {
  // Atomic because the watcher thread writes it while the window's thread reads it through
  // InWindow. Like the fields below, -1 means "not yet".
  std::atomic<double> complete{-1};
  // Each of these is printed minus `complete`, so one still at -1 shows up as a negative interval.
  double report = -1, click = -1, fill_end = -1, click_posted = -1;
  std::vector<double> ticks, paints;
  std::vector<int> tick_lines;  // the memo's lines at each tick
  int lines = -1;
  int last_count = -1;
  double last_change = -1;
} g;

// Each line is 62 bytes plus CR LF, 64 in all, so a 1 MiB block holds exactly 16384 lines. Whole
// blocks are written until `size` is reached, so the file size rounds up to a whole MiB.
void WriteInput(const fs::path& path, bool one_line, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string line(62, 'a');
  line[0] = '\xC0';  // "Ą" in Windows-1257
  line += "\r\n";
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  block.resize(1u << 20);
  std::uint64_t written = 0;
  if (one_line) {
    std::string flat(1u << 20, 'b');
    // One byte in seven is the letter, so the first 12 MiB holds Lithuanian text but no line
    // break. If `size` is below 12 MiB, the file is still 12 MiB.
    for (std::size_t i = 0; i < flat.size(); i += 7) flat[i] = '\xC0';
    for (; written < (12u << 20); written += flat.size()) out.write(flat.data(), static_cast<std::streamsize>(flat.size()));
  }
  for (; written < size; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Ticks and paints are only recorded from the moment the output file exists, so their counts and
// gaps cover only the wait after the file is complete.
bool InWindow() { return g.complete >= 0; }

// Runs every 5 ms on the window's thread. `box_up` says whether the report box is showing; the
// first tick that sees it sets the report time.
void OnTick(bool box_up) {
  const double t = Now();
  if (InWindow()) {
    g.ticks.push_back(t);
    g.tick_lines.push_back(ConverterForm ? ConverterForm->OutputMemo->Lines().Count() : 0);
  }
  if (box_up && g.report < 0) g.report = t;
  const int count = ConverterForm ? ConverterForm->OutputMemo->Lines().Count() : 0;
  if (count != g.last_count) {
    g.last_count = count;
    g.last_change = t;
  }
  // The fill has ended once the box is gone and the lines stay put for 2 s
  // (or, with MEMO_FILL_SECONDS, that long after the report: a rate alone).
  static const char* seconds = std::getenv("MEMO_FILL_SECONDS");
  const bool enough = seconds && g.report >= 0 && t - g.report > std::atof(seconds);
  // This needs the report to have been seen and then dismissed. `fill_end` takes the time of the
  // last change, not the current time, so the 2 s wait is not counted. Closing the form ends
  // app.Run() in main.
  if (g.report >= 0 && !box_up && g.fill_end < 0 && (t - g.last_change > 2 || enough)) {
    g.fill_end = g.last_change;
    g.lines = count;
    ConverterForm->Close();
  }
}

void OnPaint() {
  if (InWindow()) g.paints.push_back(Now());
}

// Counts the times in the closed range [from, to].
int Between(const std::vector<double>& times, double from, double to) {
  int n = 0;
  for (const double t : times) n += t >= from && t <= to;
  return n;
}

#ifdef _WIN32
HWND g_window = nullptr;

// "#32770" is the Win32 dialog class that message boxes use. The callback returns FALSE on the
// first visible one, which stops the enumeration.
HWND FindBox() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lp) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (IsWindowVisible(hwnd) && lstrcmpW(name, L"#32770") == 0) {
          *reinterpret_cast<HWND*>(lp) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Counts each WM_PAINT, then passes it on, so the window still paints as usual.
LRESULT CALLBACK CountPaints(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_PAINT) OnPaint();
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// Posting IDOK dismisses the report as a user's click would. Invalidating the window on every tick
// asks for a paint, so the paint count shows whether the thread gets round to painting.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindBox();
  OnTick(box != nullptr);
  if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (g_window) InvalidateRect(g_window, nullptr, TRUE);
}

void StartWatching() {
  g_window = vesmira::widgets::win32::FormWindow(*ConverterForm);
  SetWindowSubclass(g_window, &CountPaints, 1, 0);
  // A thread timer with no window, calling Tick every 5 ms.
  SetTimer(nullptr, 0, 5, &Tick);
}

// A click as the window system delivers it, queued from another thread.
void PostClick() {
  HWND box = vesmira::widgets::win32::ControlWindow(*ConverterForm->InputFileAutodetectCheckBox);
  // Button down and up are queued, so the check box sees the click only when its thread next reads
  // its messages. The delay is the measured latency.
  PostMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}
#else
QWidget* g_window = nullptr;

class PaintFilter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) OnPaint();
    // Returning false lets the paint go on to the widget.
    return false;
  }
};

void StartWatching() {
  g_window = vesmira::widgets::qt::WindowOf(*ConverterForm);
  g_window->installEventFilter(new PaintFilter);
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [] {
    // A modal QMessageBox stands for the report. It is handled as on Win32: the OK button is
    // clicked and a repaint is requested.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    OnTick(box != nullptr);
    if (box) box->button(QMessageBox::Ok)->click();
    if (g_window) g_window->update();
  });
  timer->start();
}

void PostClick() {
  QWidget* box = vesmira::widgets::qt::WidgetOf(*ConverterForm->InputFileAutodetectCheckBox);
  const QPointF at(6, box->height() / 2.0);
  QCoreApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonPress, at, box->mapToGlobal(at), Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonRelease, at, box->mapToGlobal(at),
                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // The arguments are positional: "oneline" or anything else for lines, then the size in MiB (256
  // by default), then the scratch folder.
  const bool one_line = argc > 1 && std::string(argv[1]) == "oneline";
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "vesmira-memo-fill";
  // The folder is wiped so the output file cannot exist beforehand, since the watcher waits for it
  // to appear.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path input = folder / "didelis.txt", output = folder / "didelis_out.txt";
  WriteInput(input, one_line, mib << 20);
  vesmira::TConverterForm::SetSettingsPathOverride((folder / "vesmira.ini").string());

  vesmira::widgets::TApplication app;
  app.SetBackend(vesmira::widgets::CreateNativeBackend());
  app.Initialize();
  app.CreateForm(ConverterForm);
  app.CreateForm(vesmira::AbouConverterForm);
  std::atomic<bool> done{false};
  std::thread watcher;
  // Runs from the event loop once Run starts, so the forms exist and the window is shown.
  app.GetBackend()->Post([&] {
    auto* f = ConverterForm;
    // Autodetect is switched off so the chosen input charset is used. The click posted later
    // toggles it, and the wrapped OnChange records when that click is taken before calling the
    // previous handler.
    f->InputFileAutodetectCheckBox->SetIsChecked(false);
    const auto on_change = f->InputFileAutodetectCheckBox->OnChange;
    f->InputFileAutodetectCheckBox->OnChange = [on_change](vesmira::widgets::TObject* sender) {
      if (g.click < 0) g.click = Now();
      on_change(sender);
    };
    f->OpenGivenFiles({input.string()});
    f->InputFileFormatComboBox->SetItemIndex(vesmira::kWindows1257);
    f->OutputFileFormatComboBox->SetItemIndex(vesmira::kUtf8);
    StartWatching();
    g_start = Clock::now();
    // The output is linked into its folder only once it is whole.
    watcher = std::thread([&] {
      while (!done && !fs::exists(output)) std::this_thread::sleep_for(std::chrono::microseconds(500));
      // The watcher waits 100 ms after the file appears, then posts the click, to see whether the
      // window takes input while it reports and fills.
      g.complete = Now();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      g.click_posted = Now();
      PostClick();
    });
    // A user's click on Convert starts the conversion, with Now() at about zero.
    f->ConvertButton->UserClick();
  });
  app.Run();
  // `done` lets the watcher stop waiting if the window closed before any output appeared. Without
  // it, the join could hang.
  done = true;
  watcher.join();

  const double complete = g.complete;
  std::printf("input %s, %llu MiB\n", one_line ? "oneline" : "lines", static_cast<unsigned long long>(mib));
  std::printf("output complete        %8.3f s after Convert\n", complete);
  std::printf("report                 %8.3f s after the output was complete\n", g.report - complete);
  std::printf("click (posted +%.3f s) %8.3f s after the output was complete%s\n", g.click_posted - complete,
              g.click - complete, g.click < 0 ? " (never taken)" : "");
  std::printf("output area filled     %8.3f s after the output was complete (%d lines)\n", g.fill_end - complete,
              g.lines);
  std::printf("until the report       %d timer ticks, %d paints\n", Between(g.ticks, complete, g.report),
              Between(g.paints, complete, g.report));
  std::printf("report to filled       %d timer ticks, %d paints\n", Between(g.ticks, g.report, g.fill_end),
              Between(g.paints, g.report, g.fill_end));
  // Finds the longest gap between ticks up to 0.1 s past the end of the fill. Ticks are only
  // recorded after the output is complete, so the gap covers only that span.
  double longest = 0;
  for (std::size_t i = 1; i < g.ticks.size(); ++i)
    if (g.ticks[i] <= g.fill_end + 0.1) longest = std::max(longest, g.ticks[i] - g.ticks[i - 1]);
  std::printf("longest wait between 5 ms ticks, output complete to filled: %.3f s\n", longest);
  if (std::getenv("MEMO_FILL_GAPS")) {
    // `tick_lines` runs parallel to `ticks`, so each gap over 100 ms is shown with the memo's line
    // count before and after it.
    for (std::size_t i = 1; i < g.ticks.size(); ++i)
      if (g.ticks[i] - g.ticks[i - 1] > 0.1)
        std::printf("  gap %.3f s at %.3f s, memo lines %d -> %d\n", g.ticks[i] - g.ticks[i - 1], g.ticks[i - 1] - complete,
                    g.tick_lines[i - 1], g.tick_lines[i]);
  }
  fs::remove_all(folder);
  return 0;
}
