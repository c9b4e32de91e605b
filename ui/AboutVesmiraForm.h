#pragma once
// The About window: title with version, charsets, web address, logo and
// two lines about the running system.
#include <cstdint>
#include <string>

#include "widgets/widgets.h"

namespace vesmira {

class TAbouConverterForm : public widgets::TForm {
 public:
  explicit TAbouConverterForm(widgets::TObject* Owner);
  ~TAbouConverterForm() override;

  widgets::TLabel* ProgramDescriptionLabel;
  widgets::TButton* OKButton;
  widgets::TLabel* WebLinkLabel;
  widgets::TMemo* SysInfoMemo;
  widgets::TMemo* VesmiraDescriptionMemo;
  widgets::TImageControl* ImageControl1;

  void WebLinkLabelClick(widgets::TObject* Sender);
  void OKButtonClick(widgets::TObject* Sender);
  void FormShow(widgets::TObject* Sender);
};

extern TAbouConverterForm* AbouConverterForm;

// Free physical memory as shown: kilobytes (bytes / 1024) below 1000 KB,
// else megabytes of 1000 KB each, whole numbers.
std::string MemoryFigure(std::uint64_t available_bytes);

}  // namespace vesmira
