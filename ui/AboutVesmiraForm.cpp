/*
 * Builds the About window from its stored description, connects its three handlers by name, and
 * finds its controls. The constructor fills the fixed texts once: the version title, the charset
 * list and the web address. FormShow rebuilds the system lines each time the window is shown. The
 * global pointer is cleared by the destructor only if it still points at this window.
 */
#include "ui/AboutVesmiraForm.h"

#include "conversion/charsets/catalogue.h"
#include "language/texts.h"
#include "platform/system.h"
#include "resources/forms.h"
#include "sysinfo/getwinversioninfo.h"

namespace vesmira {

TAbouConverterForm* AbouConverterForm = nullptr;

namespace {
constexpr const char* kWebAddress = VESMIRA_WEB_ADDRESS;
}

// Example: 5,242,880 bytes shifted by 10 gives 5120 KB, which is shown as "5 MB". 512,000 bytes
// gives 500 KB, which is shown as "500 KB".
std::string MemoryFigure(std::uint64_t available_bytes) {
  const std::uint64_t kilobytes = available_bytes >> 10;
  if (kilobytes < 1000) return std::to_string(kilobytes) + " KB";
  return std::to_string(kilobytes / 1000) + " MB";
}

TAbouConverterForm::TAbouConverterForm(widgets::TObject* Owner) : TForm(Owner) {
  widgets::HandlerTable handlers;
  handlers.notify["WebLinkLabelClick"] = [this](widgets::TObject* s) { WebLinkLabelClick(s); };
  handlers.notify["OKButtonClick"] = [this](widgets::TObject* s) { OKButtonClick(s); };
  handlers.notify["FormShow"] = [this](widgets::TObject* s) { FormShow(s); };
  LoadDescription(resources::AboutFormDescription(), handlers);

  ProgramDescriptionLabel = Find<widgets::TLabel>("ProgramDescriptionLabel");
  OKButton = Find<widgets::TButton>("OKButton");
  WebLinkLabel = Find<widgets::TLabel>("WebLinkLabel");
  SysInfoMemo = Find<widgets::TMemo>("SysInfoMemo");
  VesmiraDescriptionMemo = Find<widgets::TMemo>("VesmiraDescriptionMemo");
  ImageControl1 = Find<widgets::TImageControl>("ImageControl1");

  const platform::FileVersion version = platform::ProgramFileVersion();
  ProgramDescriptionLabel->SetText("Vesmira v." + std::to_string(version.major) + "." +
                                   std::to_string(version.minor));

  auto& lines = VesmiraDescriptionMemo->Lines();
  lines.Clear();
  lines.Add(language::Tr("Vesmira converts between:"));
  // Adds one line for each charset from 0 to kCharsetCount - 1, using the names from the charset
  // catalogue.
  for (int i = 0; i < kCharsetCount; ++i) lines.Add(std::string(CharsetListText(i)));
  lines.Add("");
  lines.Add(language::Tr("For latest version and more information please visit:"));
  lines.Add(kWebAddress);
}

TAbouConverterForm::~TAbouConverterForm() {
  // Clears the global only when it names this window, so a different window stored there is kept.
  if (AbouConverterForm == this) AbouConverterForm = nullptr;
}

void TAbouConverterForm::FormShow(widgets::TObject*) {
  auto& lines = SysInfoMemo->Lines();
  lines.Clear();
  lines.Add(language::TrFormat("Memory available to {0}: {1}", {platform::SystemName(), MemoryFigure(platform::AvailablePhysicalMemory())}));
  lines.Add(language::TrFormat("Operating System: {0}", {Getwinversioninfo::GetOSInfo()}));
}

void TAbouConverterForm::WebLinkLabelClick(widgets::TObject*) {
  // The opener may take a moment to fail or start: the windows are served meanwhile.
  bool opened = false;
  widgets::RunInBackground([&] { opened = platform::ShellOpen(kWebAddress); });
  if (!opened) widgets::ShowMessage(language::Tr("Unable to start web browser."));
}

void TAbouConverterForm::OKButtonClick(widgets::TObject*) { Close(); }

}  // namespace vesmira
