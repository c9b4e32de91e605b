// The program's main window on real Win32 windows (under Wine in the 64-bit
// build): a large conversion keeps the window painting, and files dropped on
// it are opened.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conversion/charsets/catalogue.h"
#include "conversion/letters/convert_command.h"
#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/window_harness.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/widgets.h"
#include "widgets/win32/win32_backend.h"
#include "tests/support/messages.h"

namespace vesmira {
namespace {

using platform::win::ToUtf8;
using win32_test::FindDialog;
using win32_test::Pump;
using win32_test::TextOf;

// The message box's own text (the static control 0xFFFF).
std::string BoxText(HWND box) { return ToUtf8(TextOf(GetDlgItem(box, 0xFFFF))); }

class Win32FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(widgets::Application, &app_);
    app_.SetBackend(widgets::win32::CreateWin32Backend());
    TConverterForm::SetSettingsPathOverride(folder_.File(L"vesmira.ini"));
  }
  void TearDown() override {
    TConverterForm::SetSettingsPathOverride(std::nullopt);
    ConverterForm = nullptr;
    AbouConverterForm = nullptr;
  }

  // Creates the windows as the program does and runs `look` from the event
  // loop; the main window is closed after it.
  void Run(const std::function<void()>& look) {
    app_.Initialize();
    app_.CreateForm(ConverterForm);
    app_.CreateForm(AbouConverterForm);
    bool looked = false;
    app_.GetBackend()->Post([&] {
      look();
      looked = true;
      ConverterForm->Close();
    });
    app_.Run();
    EXPECT_TRUE(looked);
  }

  test::TempDir folder_{"Vesmira langas \u0105\u017E"};
  widgets::TApplication app_;
};

struct Counts {
  int ticks = 0, paints = 0;
};
Counts busy_counts, idle_counts;
std::vector<std::string> boxes;
HWND watched = nullptr;

bool IsBusy() {
  auto* f = ConverterForm;
  return f && !IsWindowEnabled(widgets::win32::ControlWindow(*f->ConvertButton)) &&
         f->Cursor() == widgets::TCursor::crHourGlass;
}

LRESULT CALLBACK CountPaints(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_PAINT) (IsBusy() ? busy_counts : idle_counts).paints++;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// Every 5 ms: asks for a paint, and answers a message box.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  (IsBusy() ? busy_counts : idle_counts).ticks++;
  if (watched) InvalidateRect(watched, nullptr, TRUE);
  if (HWND box = FindDialog()) {
    boxes.push_back(BoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

TEST_F(Win32FormsTest, TheWindowKeepsPaintingWhileALargeFileConverts) {
  const std::wstring input = folder_.Wide(L"didelis.txt");
  {
    // 300 MiB, mostly holes, a letter every 64 KiB.
    std::ofstream out(input.c_str(), std::ios::binary);
    constexpr std::uint64_t kSize = 300ull << 20;
    for (std::uint64_t at = 0; at < kSize; at += 64u << 10) {
      out.seekp(static_cast<std::streamoff>(at));
      out.put('\xC0');
    }
    out.seekp(static_cast<std::streamoff>(kSize - 1));
    out.put('\n');
  }
  busy_counts = idle_counts = {};
  boxes.clear();
  Run([&] {
    auto* f = ConverterForm;
    watched = widgets::win32::FormWindow(*f);
    ASSERT_TRUE(SetWindowSubclass(watched, &CountPaints, 1, 0));
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &Tick);
    f->OpenGivenFiles({ToUtf8(input)});
    f->OutputFileFormatComboBox->SetItemIndex(1);
    // The user's click: the run goes on under it until its message is answered.
    SendMessageW(widgets::win32::ControlWindow(*f->ConvertButton), BM_CLICK, 0, 0);
    KillTimer(nullptr, timer);
    RemoveWindowSubclass(watched, &CountPaints, 1);
    watched = nullptr;
    EXPECT_FALSE(IsBusy());
  });
  ASSERT_EQ(boxes, std::vector<std::string>{test::Completed(4800)});
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(folder_.Wide(L"didelis_out.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, 300ull << 20);
  EXPECT_GT(busy_counts.ticks, 0);
  EXPECT_GT(busy_counts.paints, 1);
  std::printf("while busy: %d timer ticks, %d paints\n", busy_counts.ticks, busy_counts.paints);
}

// The test documents, where Wine shows the build's folders (drive Z: is /).
std::string Documents() {
  const std::string data = VESMIRA_TEST_DATA "/documents/";
  return data.front() == '/' ? "Z:" + data : data;
}

// Everyday documents through the real window in every direction it offers:
// the outputs that documents_test checks against iconv on Linux, byte for
// byte, and the report with its nearest-text line.
TEST_F(Win32FormsTest, DocumentsInEveryDirection) {
  struct Document {
    const char* stem;
    int row;
  } documents[] = {{"laiskas.in4", 4}, {"saskaita.in1", 1}};
  std::vector<std::string> expected_reports;
  boxes.clear();
  Run([&] {
    auto* f = ConverterForm;
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &Tick);
    for (const auto& d : documents) {
      const std::string input = folder_.File(std::string(d.stem) + ".txt");
      test::WriteBytes(input, test::ReadBytes(Documents() + d.stem + ".txt"));
      f->OpenGivenFiles({input});
      ASSERT_TRUE(IsWindowVisible(widgets::win32::ControlWindow(*f->ConvertButton)));
      f->InputFileFormatComboBox->SetItemIndex(d.row);
      for (int to = 0; to < kCharsetCount; ++to) {
        f->OutputFileFormatComboBox->SetItemIndex(to);
        SendMessageW(widgets::win32::ControlWindow(*f->ConvertButton), BM_CLICK, 0, 0);
        const std::string output = f->OutputFileNameEdit->Text();
        EXPECT_TRUE(test::ReadBytes(output) == test::ReadBytes(Documents() + d.stem + ".out" + std::to_string(to) +
                                                               ".txt"))
            << d.stem << " to row " << to;
        expected_reports.push_back(
            ConvertReport(ConvertFile(input, folder_.File("expected"), {d.row, to, true})));
      }
    }
    KillTimer(nullptr, timer);
  });
  EXPECT_EQ(boxes, expected_reports);
  ASSERT_EQ(boxes.size(), 14u);
  EXPECT_NE(boxes[1].find(kNearestTextLine), std::string::npos);  // Windows-1257 to CP775: € and the dashes
}

// After a conversion to UTF-8 the memo fills from the window's loop: the
// report comes first, and the window goes on painting and serving its timers
// until the memo holds the beginning of the file.
struct FillSeen {
  int ticks = 0, paints = 0;  // while the memo filled
  bool filling_at_report = false;
  int shown_at_report = -1;
} fill_seen;

LRESULT CALLBACK CountFillPaints(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_PAINT && ConverterForm && ConverterForm->FillingMemo()) fill_seen.paints++;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

void CALLBACK FillTick(HWND, UINT, UINT_PTR, DWORD) {
  auto* f = ConverterForm;
  if (!f) return;
  if (f->FillingMemo()) fill_seen.ticks++;
  if (watched) InvalidateRect(watched, nullptr, TRUE);
  if (HWND box = FindDialog()) {
    boxes.push_back(BoxText(box));
    fill_seen.filling_at_report = f->FillingMemo();
    fill_seen.shown_at_report = static_cast<int>(
        SendMessageW(widgets::win32::ControlWindow(*f->OutputMemo), EM_GETLINECOUNT, 0, 0));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

TEST_F(Win32FormsTest, TheWindowKeepsPaintingWhileTheMemoFills) {
  const std::wstring input = folder_.Wide(L"eilutes.txt");
  std::string line(62, 'a');
  line[0] = '\xC0';  // "Ą" in Windows-1257
  line += "\r\n";
  {
    std::ofstream out(input.c_str(), std::ios::binary);
    for (std::size_t at = 0; at < (12u << 20); at += line.size()) out << line;
  }
  fill_seen = {};
  boxes.clear();
  std::vector<std::string> lines;
  std::wstring shown;
  Run([&] {
    auto* f = ConverterForm;
    watched = widgets::win32::FormWindow(*f);
    HWND memo = widgets::win32::ControlWindow(*f->OutputMemo);
    ASSERT_TRUE(SetWindowSubclass(watched, &CountFillPaints, 1, 0));
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &FillTick);
    f->OpenGivenFiles({ToUtf8(input)});
    f->InputFileFormatComboBox->SetItemIndex(kWindows1257);
    f->OutputFileFormatComboBox->SetItemIndex(kUtf8);
    SendMessageW(widgets::win32::ControlWindow(*f->ConvertButton), BM_CLICK, 0, 0);
    widgets::Application->GetBackend()->ServeEventsUntil([f] { return !f->FillingMemo(); });
    KillTimer(nullptr, timer);
    RemoveWindowSubclass(watched, &CountFillPaints, 1);
    watched = nullptr;
    lines = f->OutputMemo->Lines().Lines();
    shown = TextOf(memo);
  });
  ASSERT_EQ(boxes, std::vector<std::string>{test::Completed(12u << 20 >> 6)});
  // The report did not wait for the memo, which went on filling with the
  // window painting and its timer running.
  EXPECT_TRUE(fill_seen.filling_at_report);
  EXPECT_LT(static_cast<std::size_t>(fill_seen.shown_at_report), lines.size() / 2);
  EXPECT_GT(fill_seen.ticks, 0);
  EXPECT_GT(fill_seen.paints, 0);
  std::printf("while the memo filled: %d timer ticks, %d paints\n", fill_seen.ticks, fill_seen.paints);
  // The beginning of the file, whole lines within the limit, as the control shows it.
  const std::string shown_line = "\xC4\x84" + std::string(61, 'a');
  const std::size_t utf8_line = shown_line.size() + 2;
  EXPECT_EQ(lines.size(), (TConverterForm::kMemoLimit - 3) / utf8_line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), shown_line);
  EXPECT_EQ(lines.back(), shown_line);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  EXPECT_TRUE(ToUtf8(shown) == text) << "the control shows the memo's lines";
}

// What the shell posts when files are dropped on a window.
HDROP MakeDrop(const std::vector<std::wstring>& files) {
  std::size_t chars = 1;
  for (const auto& f : files) chars += f.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const auto& f : files) {
    std::copy(f.begin(), f.end(), names);
    names += f.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(Win32FormsTest, FilesDroppedOnTheWindowAreOpened) {
  const std::wstring marked = folder_.Wide(L"\u017Eym\u0117tas.txt");
  const std::wstring plain = folder_.Wide(L"paprastas.txt");
  std::ofstream(marked.c_str(), std::ios::binary) << "\xEF\xBB\xBFmarked";
  std::ofstream(plain.c_str(), std::ios::binary) << "plain";
  const std::wstring sub = folder_.Wide(L"aplankas");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  boxes.clear();
  Run([&] {
    auto* f = ConverterForm;
    HWND window = widgets::win32::FormWindow(*f);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &Tick);

    PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({marked})), 0);
    Pump();
    EXPECT_EQ(TextOf(widgets::win32::ControlWindow(*f->InputFileNameEdit)), marked);
    EXPECT_EQ(f->InputPath(), ToUtf8(marked));
    EXPECT_TRUE(IsWindowVisible(widgets::win32::ControlWindow(*f->InputFileFormatUTF8Label)));
    EXPECT_FALSE(IsWindowVisible(widgets::win32::ControlWindow(*f->ConvertButton)));
    EXPECT_EQ(TextOf(widgets::win32::ControlWindow(*f->OutputFileNameEdit)),
              folder_.Wide(L"\u017Eym\u0117tas_out.txt"));

    PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({plain, marked})), 0);
    Pump();
    EXPECT_EQ(f->InputPath(), ToUtf8(plain));
    EXPECT_TRUE(IsWindowVisible(widgets::win32::ControlWindow(*f->ConvertButton)));

    PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({sub})), 0);
    Pump();
    EXPECT_EQ(f->InputPath(), ToUtf8(plain));
    KillTimer(nullptr, timer);
  });
  EXPECT_EQ(boxes, (std::vector<std::string>{test::FilesGiven(2),
                                             test::IsFolder(ToUtf8(sub))}));
}

}  // namespace
}  // namespace vesmira
