#pragma once
// The main window: input and output file, charsets, naming rule, Convert.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/letters/convert_command.h"
#include "ui/settings.h"
#include "widgets/widgets.h"

namespace vesmira {

using widgets::TButton;
using widgets::TCheckBox;
using widgets::TCloseAction;
using widgets::TComboBox;
using widgets::TEdit;
using widgets::TLabel;
using widgets::TMemo;
using widgets::TObject;

class TConverterForm : public widgets::TForm, public ConvertHost {
 public:
  explicit TConverterForm(TObject* Owner);
  ~TConverterForm() override;

  TLabel* InputFileNameLabel;
  TLabel* InputFileFormatUTF8Label;
  TEdit* InputFileNameEdit;
  TCheckBox* InputFileAutodetectCheckBox;
  TLabel* InputFileFormatLabel;
  TComboBox* InputFileFormatComboBox;
  TLabel* OutputFileNameLabel;
  TEdit* OutputFileNameEdit;
  TLabel* OutputFileFormatLabel;
  TComboBox* OutputFileFormatComboBox;
  TLabel* OutpuFileAutoNameLabel;
  TComboBox* OutputFileComboBox;
  TCheckBox* OpenOutputFileCheckBox;
  TButton* OpenInputButton;
  TButton* ConvertButton;
  TButton* OpenOutputButton;
  TButton* AboutButton;
  TMemo* OutputMemo;

  void InputFileFormatComboBoxChange(TObject* Sender);
  void OutputFileFormatComboBoxChange(TObject* Sender);
  void OpenOutputFileCheckBoxChange(TObject* Sender);
  void InputFileAutodetectCheckBoxChange(TObject* Sender);
  void OutputFileComboBoxChange(TObject* Sender);
  void OpenInputButtonClick(TObject* Sender);
  void OpenOutputButtonClick(TObject* Sender);
  void ConvertButtonClick(TObject* Sender);
  void AboutButtonClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDropFiles(TObject* Sender, const std::vector<std::string>& Files);

  // Files named on the command line or dropped on the window: the first is
  // taken as if chosen with "Open input file"; the others are left, and a
  // message says so. A folder or a missing file is reported and changes nothing.
  void OpenGivenFiles(const std::vector<std::string>& files);

  // The remembered choices (saved at close) and where they are saved.
  const Settings& Remembered() const { return remembered_; }
  const std::string& SettingsFile() const { return settings_path_; }

  // Tests keep the settings file in a folder of their own; the program
  // never sets this.
  static void SetSettingsPathOverride(std::optional<std::string> path);

  // How much of a chosen file's start is looked at for Unicode text.
  static constexpr std::size_t kUnicodeProbeSize = 64u << 10;

  // The memo shows at most this much of a converted file.
  static constexpr std::size_t kMemoLimit = 8u << 20;
  // ... and at most this many characters of a line: the toolkits lay a line
  // out whole, on the window's thread, and a line of megabytes took seconds.
  // A few thousand is dozens of the memo's widths, all that can be read there.
  static constexpr std::size_t kMemoLineLimit = 4096;
  // The memo is filled in parts of about this size, whole lines each, with
  // the window served between them.
  static constexpr std::size_t kMemoFillPart = 64u << 10;
  // True while the memo is still being filled.
  bool FillingMemo() const { return memo_fill_.Running(); }

  // ConvertHost: the window as the Convert command sees it.
  void BusyOn() override;
  void BusyOff() override;
  void Message(const std::string& text) override;
  void SelectInputCharset(int index) override;
  void ReloadMemo(const std::string& path) override;
  bool OpenOutput(const std::string& path) override;
  std::string InputPath() override { return input_path_; }
  bool AutodetectFlag() override { return remembered_.autodetect; }
  std::string InputCharsetItemText(int index) override;
  std::string OutputPath() override { return OutputFileNameEdit->Text(); }
  int InputCharset() override { return InputFileFormatComboBox->ItemIndex(); }
  int OutputCharset() override { return OutputFileFormatComboBox->ItemIndex(); }
  int NamingMode() override { return OutputFileComboBox->ItemIndex(); }
  bool OpenAfter() override { return OpenOutputFileCheckBox->IsChecked(); }
  void RunWork(const std::function<void()>& work) override;

  // True while the window waits for work in the background.
  bool Working() const { return working_ > 0; }

 private:
  // The input file as "Open input file" takes it: name, naming rule, probe.
  void TakeInputFile(const std::string& path);
  // The controls whose values a run reads: none is changed while it runs.
  void SetRunInputsEnabled(bool enabled);
  // A close asked for while work ran happens once it has ended.
  void CloseIfAsked();

  std::string settings_path_;
  Settings remembered_;
  std::string input_path_;  // the file chosen in the open dialog
  int working_ = 0;
  bool close_asked_ = false;
  // Last, so that it stops before anything it uses goes.
  widgets::TSteps memo_fill_;
};

// The end of what the output box shows of `bytes` when at most `limit` of
// them are shown: the last line end within the limit, else the last whole
// character, never between CR and LF. `bytes` holds at least one byte more
// than the limit when the file goes on.
std::size_t MemoCut(std::string_view bytes, std::size_t limit);

// The lines of `text` (UTF-8) as the output box shows them: each ended by a
// line feed, and one longer than `line_limit` characters cut there.
std::string MemoLines(std::string_view text, std::size_t line_limit);

// Messages of OpenGivenFiles.
std::string NotAFileMessage(const std::string& path);
std::string NoSuchFileMessage(const std::string& path);
std::string OnlyFirstFileMessage(std::size_t count);

extern TConverterForm* ConverterForm;

}  // namespace vesmira
