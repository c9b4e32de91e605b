#include "ui/VesmiraForm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "conversion/charsets/catalogue.h"
#include "conversion/naming/output_naming.h"
#include "conversion/letters/unicode_probe.h"
#include "language/language.h"
#include "language/texts.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "resources/forms.h"
#include "ui/AboutVesmiraForm.h"

namespace vesmira {

TConverterForm* ConverterForm = nullptr;

namespace {

using language::Tr;
using language::TrFormat;
using widgets::TCursor;

std::optional<std::string>& SettingsPathOverride() {
  static std::optional<std::string> path;
  return path;
}

constexpr const char* kNamingRules[] = {
    N_("filename + _out + original file extention"),
    N_("filename + _out.txt"),
    N_("filename + .ffdata (ABBYY eFormFiller format)"),
};

// A working buffer that cannot be had ends the program: its line on standard
// output and status 1, without a message box. Nothing is allocated to say it.
[[noreturn]] void EndForWantOfMemory() {
  constexpr const char* kLine = N_("Not enough memory to allocate buffer");
  const char* lt = language::Lithuanian() ? language::LithuanianOf(kLine) : nullptr;
  std::fputs(lt != nullptr ? lt : kLine, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  // No destructors: the window and its toolkit are still up, mid-event.
  std::_Exit(1);
}

}  // namespace

void TConverterForm::SetSettingsPathOverride(std::optional<std::string> path) {
  SettingsPathOverride() = std::move(path);
}

TConverterForm::TConverterForm(TObject* Owner) : TForm(Owner) {
  widgets::HandlerTable handlers;
  auto notify = [&](const char* name, void (TConverterForm::*method)(TObject*)) {
    handlers.notify[name] = [this, method](TObject* sender) { (this->*method)(sender); };
  };
  notify("InputFileFormatComboBoxChange", &TConverterForm::InputFileFormatComboBoxChange);
  notify("OutputFileFormatComboBoxChange", &TConverterForm::OutputFileFormatComboBoxChange);
  notify("OpenOutputFileCheckBoxChange", &TConverterForm::OpenOutputFileCheckBoxChange);
  notify("InputFileAutodetectCheckBoxChange", &TConverterForm::InputFileAutodetectCheckBoxChange);
  notify("OutputFileComboBoxChange", &TConverterForm::OutputFileComboBoxChange);
  notify("OpenInputButtonClick", &TConverterForm::OpenInputButtonClick);
  notify("OpenOutputButtonClick", &TConverterForm::OpenOutputButtonClick);
  notify("ConvertButtonClick", &TConverterForm::ConvertButtonClick);
  notify("AboutButtonClick", &TConverterForm::AboutButtonClick);
  handlers.close["FormClose"] = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  LoadDescription(resources::ConverterFormDescription(), handlers);
  OnDropFiles = [this](TObject* sender, const std::vector<std::string>& files) { FormDropFiles(sender, files); };
  SetAcceptFiles(true);

  InputFileNameLabel = Find<TLabel>("InputFileNameLabel");
  InputFileFormatUTF8Label = Find<TLabel>("InputFileFormatUTF8Label");
  InputFileNameEdit = Find<TEdit>("InputFileNameEdit");
  InputFileAutodetectCheckBox = Find<TCheckBox>("InputFileAutodetectCheckBox");
  InputFileFormatLabel = Find<TLabel>("InputFileFormatLabel");
  InputFileFormatComboBox = Find<TComboBox>("InputFileFormatComboBox");
  OutputFileNameLabel = Find<TLabel>("OutputFileNameLabel");
  OutputFileNameEdit = Find<TEdit>("OutputFileNameEdit");
  OutputFileFormatLabel = Find<TLabel>("OutputFileFormatLabel");
  OutputFileFormatComboBox = Find<TComboBox>("OutputFileFormatComboBox");
  OutpuFileAutoNameLabel = Find<TLabel>("OutpuFileAutoNameLabel");
  OutputFileComboBox = Find<TComboBox>("OutputFileComboBox");
  OpenOutputFileCheckBox = Find<TCheckBox>("OpenOutputFileCheckBox");
  OpenInputButton = Find<TButton>("OpenInputButton");
  ConvertButton = Find<TButton>("ConvertButton");
  OpenOutputButton = Find<TButton>("OpenOutputButton");
  AboutButton = Find<TButton>("AboutButton");
  OutputMemo = Find<TMemo>("OutputMemo");

  settings_path_ = SettingsPathOverride() ? *SettingsPathOverride() : SettingsPath();
  remembered_ = LoadSettings(settings_path_);
  const bool eformfiller = remembered_.EFormFillerMode();

  // Each selection below runs the list's change handler like a user's choice.
  InputFileFormatComboBox->Clear();
  for (int i = 0; i < kInputCharsetCount; ++i) InputFileFormatComboBox->Items().Add(std::string(CharsetListText(i)));
  InputFileFormatComboBox->SetItemIndex(eformfiller ? 3 : remembered_.input_charset);

  OutputFileFormatComboBox->Clear();
  for (int i = 0; i < kCharsetCount; ++i) OutputFileFormatComboBox->Items().Add(std::string(CharsetListText(i)));
  OutputFileFormatComboBox->SetItemIndex(eformfiller ? kUtf8 : remembered_.output_charset);

  OutputFileComboBox->Clear();
  OutputFileComboBox->Items().Add(Tr(kNamingRules[0]));
  OutputFileComboBox->Items().Add(Tr(kNamingRules[1]));
  if (eformfiller) {
    OutputFileComboBox->Items().Add(Tr(kNamingRules[2]));
    OutputFileComboBox->SetItemIndex(2);
  } else {
    OutputFileComboBox->SetItemIndex(remembered_.naming_mode);
  }

  OpenOutputFileCheckBox->SetIsChecked(remembered_.open_after);
  InputFileAutodetectCheckBox->SetIsChecked(remembered_.autodetect);
  OutputFileNameEdit->SetText("");
}

TConverterForm::~TConverterForm() {
  if (ConverterForm == this) ConverterForm = nullptr;
}

void TConverterForm::InputFileFormatComboBoxChange(TObject*) {
  remembered_.input_charset = InputFileFormatComboBox->ItemIndex();
}

void TConverterForm::OutputFileFormatComboBoxChange(TObject*) {
  remembered_.output_charset = OutputFileFormatComboBox->ItemIndex();
}

void TConverterForm::OpenOutputFileCheckBoxChange(TObject*) {
  remembered_.open_after = OpenOutputFileCheckBox->IsChecked();
}

void TConverterForm::InputFileAutodetectCheckBoxChange(TObject*) {
  remembered_.autodetect = InputFileAutodetectCheckBox->IsChecked();
}

void TConverterForm::OutputFileComboBoxChange(TObject*) {
  const int rule = OutputFileComboBox->ItemIndex();
  if (const auto name = AutoOutputName(InputFileNameEdit->Text(), rule, platform::kWindowSeparators))
    OutputFileNameEdit->SetText(*name);
  remembered_.naming_mode = rule;
}

void TConverterForm::OpenOutputButtonClick(TObject*) {
  widgets::TSaveDialog dialog;
  dialog.Filter = remembered_.EFormFillerMode() ? Tr("ffdata files (*.ffdata)|*.ffdata|Text files (*.txt)|*.txt")
                                                : Tr("Text files (*.txt)|*.txt");
  if (dialog.Execute()) OutputFileNameEdit->SetText(dialog.FileName);
}

void TConverterForm::OpenInputButtonClick(TObject*) {
  widgets::TOpenDialog dialog;
  dialog.Filter = Tr("All files (*.*)|*.*|Text files (*.txt)|*.txt");
  if (!dialog.Execute()) return;
  TakeInputFile(dialog.FileName);
}

void TConverterForm::TakeInputFile(const std::string& path) {
  InputFileNameEdit->SetText(path);
  OutputFileComboBoxChange(this);
  input_path_ = InputFileNameEdit->Text();

  // A file that cannot be opened, measured or read keeps the state it had;
  // so does anything but a regular file (reading a pipe could wait for ever).
  if (!platform::PathExists(input_path_)) return;
  // The start of the file tells Unicode text at once; a local disk reads it
  // in well under a frame. Convert checks the whole file again.
  std::vector<std::uint8_t> probe;
  try {
    probe.resize(kUnicodeProbeSize);
  } catch (const std::bad_alloc&) {
    EndForWantOfMemory();
  }
  const std::int64_t got = platform::ProbeFileStart(input_path_, probe.data(), probe.size());
  if (got < 0) return;
  if (filesize(input_path_) < 0) return;
  const auto n = static_cast<std::size_t>(got);
  const UnicodeKind unicode = ClassifyUnicode({probe.data(), n}, n < probe.size());
  if (unicode != UnicodeKind::kNone)
    InputFileFormatUTF8Label->SetText(Tr(unicode == UnicodeKind::kUtf16 ? kUtf16Notice : kUtf8Notice));
  InputFileFormatUTF8Label->SetVisible(unicode != UnicodeKind::kNone);
  ConvertButton->SetVisible(unicode == UnicodeKind::kNone);
}

void TConverterForm::OpenGivenFiles(const std::vector<std::string>& files) {
  // As the disabled "Open input file" button: nothing is taken while a run goes on.
  if (files.empty() || Working()) return;
  const std::string path = platform::AbsolutePath(files.front());
  if (platform::IsFolder(path)) {
    widgets::ShowMessage(NotAFileMessage(path));
  } else if (!platform::PathExists(path)) {
    widgets::ShowMessage(NoSuchFileMessage(path));
  } else {
    TakeInputFile(path);
  }
  if (files.size() > 1) widgets::ShowMessage(OnlyFirstFileMessage(files.size()));
}

void TConverterForm::FormDropFiles(TObject*, const std::vector<std::string>& Files) { OpenGivenFiles(Files); }

void TConverterForm::RunWork(const std::function<void()>& work) {
  struct Waiting {
    int& count;
    explicit Waiting(int& c) : count(c) { ++count; }
    ~Waiting() { --count; }
  } waiting(working_);
  widgets::RunInBackground(work);
}

void TConverterForm::CloseIfAsked() {
  if (!close_asked_ || Working()) return;
  close_asked_ = false;
  Close();
}

void TConverterForm::ConvertButtonClick(TObject*) {
  struct After {
    TConverterForm& form;
    ~After() { form.CloseIfAsked(); }
  } after{*this};
  try {
    RunConvertCommand(*this);
  } catch (const std::bad_alloc&) {
    EndForWantOfMemory();
  }
}

void TConverterForm::AboutButtonClick(TObject*) {
  if (AbouConverterForm) AbouConverterForm->ShowModal();
}

void TConverterForm::FormClose(TObject*, TCloseAction& Action) {
  // The window cannot go while a run still uses it; it closes after the run.
  if (Working()) {
    Action = TCloseAction::caNone;
    close_asked_ = true;
    return;
  }
  memo_fill_.Cancel();
  // A file that cannot be written is told once; the window still closes.
  std::string error;
  if (!SaveSettings(settings_path_, remembered_, &error)) widgets::ShowMessage(error);
}

void TConverterForm::BusyOn() {
  ConvertButton->SetEnabled(false);
  OpenInputButton->SetEnabled(false);
  OpenOutputButton->SetEnabled(false);
  AboutButton->SetEnabled(false);
  SetCursor(TCursor::crHourGlass);
  // The run reads these between its steps while the window is served, so
  // a choice made meanwhile would change a run already under way.
  SetRunInputsEnabled(false);
  // As "Open input file", the window takes no dropped file meanwhile.
  SetAcceptFiles(false);
}

void TConverterForm::BusyOff() {
  ConvertButton->SetEnabled(true);
  OpenInputButton->SetEnabled(true);
  OpenOutputButton->SetEnabled(true);
  AboutButton->SetEnabled(true);
  SetCursor(TCursor::crDefault);
  SetRunInputsEnabled(true);
  SetAcceptFiles(true);
}

void TConverterForm::SetRunInputsEnabled(bool enabled) {
  for (widgets::TControl* control : std::initializer_list<widgets::TControl*>{
           InputFileAutodetectCheckBox, InputFileFormatComboBox, OutputFileNameEdit, OutputFileFormatComboBox,
           OutputFileComboBox, OpenOutputFileCheckBox}) {
    control->SetEnabled(enabled);
  }
}

void TConverterForm::Message(const std::string& text) { widgets::ShowMessage(text); }

void TConverterForm::SelectInputCharset(int index) {
  InputFileFormatComboBox->SetItemIndex(index);
  remembered_.input_charset = InputFileFormatComboBox->ItemIndex();
}

std::string TConverterForm::InputCharsetItemText(int index) {
  const auto& items = InputFileFormatComboBox->Items();
  return index >= 0 && index < items.Count() ? items[index] : std::string();
}

void TConverterForm::ReloadMemo(const std::string& path) {
  // The beginning of a very large file is enough to look at, and keeps the
  // window responsive. A file that cannot be read leaves the memo empty: the
  // conversion itself has succeeded and is reported next.
  memo_fill_.Cancel();
  std::string text;
  RunWork([&] {
    std::string bytes;
    // An output written into a pipe or a device is not read back.
    if (platform::ProbeFileStart(path, nullptr, 0) < 0) return;
    platform::InputFile file;
    std::string reason;
    if (!file.Open(path, &reason)) return;
    // One byte more tells whether the file goes on past the limit.
    bytes.resize(kMemoLimit + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const auto n = file.Read(bytes.data() + got, bytes.size() - got, &reason);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got > kMemoLimit ? MemoCut(bytes, kMemoLimit) : got);
    text = MemoLines(widgets::DecodeTextFile(bytes), kMemoLineLimit);
  });
  OutputMemo->Lines().Clear();
  // Filled in parts from the window's loop: the report comes now, and the
  // window paints and takes input while the memo fills.
  auto shown = std::make_shared<const std::string>(std::move(text));
  memo_fill_.Start([this, shown, at = std::size_t{0}]() mutable {
    if (at >= shown->size()) return false;
    const std::size_t line_end = shown->find('\n', std::min(at + kMemoFillPart, shown->size()) - 1);
    const std::size_t end = line_end == std::string::npos ? shown->size() : line_end + 1;
    OutputMemo->AppendLines(std::string_view(*shown).substr(at, end - at));
    at = end;
    return at < shown->size();
  });
}

bool TConverterForm::OpenOutput(const std::string& path) {
  bool opened = false;
  RunWork([&] { opened = platform::ShellOpenFile(path); });
  return opened;
}

std::size_t MemoCut(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  const auto line_end = bytes.find_last_of('\n', limit - 1);
  if (line_end != std::string_view::npos) return line_end + 1;
  // One long line: back to the start of the character at the limit.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  if (end > 0 && bytes[end] == '\n' && bytes[end - 1] == '\r') --end;
  return end;
}

std::string MemoLines(std::string_view text, std::size_t line_limit) {
  std::string lines;
  lines.reserve(text.size() + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t cut = start, characters = 0;
    for (; cut < end; ++cut)
      if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && characters++ == line_limit) break;
    lines.append(text.substr(start, cut - start));
    lines += '\n';
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

namespace {

// A name as the message shows it: in quotes, with no control character that
// could start a new line of the message.
std::string Quoted(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string NotAFileMessage(const std::string& path) {
  return TrFormat("Error: {0} is a folder, not a file.", {Quoted(path)});
}

std::string NoSuchFileMessage(const std::string& path) {
  return TrFormat("Error: Input file {0} does not exist.", {Quoted(path)});
}

std::string OnlyFirstFileMessage(std::size_t count) {
  return TrFormat("Warning: {0} files were given; only the first one was opened.", {std::to_string(count)});
}

}  // namespace vesmira
