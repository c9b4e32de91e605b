/*
 * Holds the two stored window descriptions, the main converter window and the About window. Each
 * is a function-local static table of ControlDescription records, built on the first call and
 * returned by reference, so every caller and every test sees the same objects. Geometry is given
 * for the client size stated in each FormDescription, and anchored controls are laid out from that
 * size, which the back-end tests assume. Handler names are plain strings, and tab_order values,
 * not array order, decide the keyboard order.
 */
#include "resources/forms.h"

#include <array>

#include "language/texts.h"

namespace vesmira::resources {

using widgets::ControlDescription;
using widgets::ControlKind;
using widgets::FormDescription;
using widgets::kAnchorsAll;
using widgets::kAnchorsDefault;
using widgets::kAnchorsStretch;
using widgets::TCursor;
using widgets::TFontSettings;
using widgets::TFormPosition;

// The text comes from the VESMIRA_WEB_ADDRESS macro given at build time; the About window shows it
// as the link label's text.
std::string_view WebAddress() { return VESMIRA_WEB_ADDRESS; }

// The main window's tab_order values run 0 to 11 with no gaps or repeats, and the back-end test's
// kMainTabOrder lists the same order, so the two must change together. Edits and lists anchored
// kAnchorsStretch widen with the window, and the memo, anchored kAnchorsAll, also grows in height:
// at a client width of 840 the input name edit is 825 wide. InputFileFormatUTF8Label starts hidden
// and red, and InputFileNameEdit is read-only, so only the program fills it.
const FormDescription& ConverterFormDescription() {
  // Labels here set hit_test false and carry no tab order, so they take no clicks and the Tab walk
  // passes over them.
  constexpr auto L = ControlKind::Label;
  // Tab order: the two names, the buttons, the memo, then the choices.
  static const ControlDescription controls[] = {
      {.kind = L, .name = "InputFileNameLabel", .text = N_("Input filename"),
       .left = 8, .top = 8, .width = 185, .height = 17, .hit_test = false},
      {.kind = L, .name = "InputFileFormatUTF8Label", .text = N_("Input file is in UTF8 format"),
       .left = 232, .top = 8, .width = 225, .height = 17,
       .font = TFontSettings{.color = widgets::claRed}, .visible = false, .hit_test = false},
      {.kind = ControlKind::Edit, .name = "InputFileNameEdit",
       .left = 8, .top = 24, .width = 625, .height = 25, .anchors = kAnchorsStretch, .tab_order = 0,
       .read_only = true},
      {.kind = ControlKind::CheckBox, .name = "InputFileAutodetectCheckBox",
       .text = N_("Autodetect Lithuanian charset of input file"),
       .left = 8, .top = 48, .width = 289, .height = 17, .tab_order = 11,
       .on_change = "InputFileAutodetectCheckBoxChange"},
      {.kind = L, .name = "InputFileFormatLabel", .text = N_("Input file charset"),
       .left = 8, .top = 64, .width = 185, .height = 25, .hit_test = false},
      {.kind = ControlKind::ComboBox, .name = "InputFileFormatComboBox",
       .left = 8, .top = 88, .width = 625, .height = 25, .anchors = kAnchorsStretch, .tab_order = 8,
       .on_change = "InputFileFormatComboBoxChange"},
      {.kind = L, .name = "OutputFileNameLabel", .text = N_("Output filename"),
       .left = 8, .top = 120, .width = 145, .height = 17, .hit_test = false},
      {.kind = ControlKind::Edit, .name = "OutputFileNameEdit",
       .left = 8, .top = 136, .width = 625, .height = 25, .anchors = kAnchorsStretch, .tab_order = 1},
      {.kind = L, .name = "OutputFileFormatLabel", .text = N_("Output file charset"),
       .left = 8, .top = 168, .width = 249, .height = 17, .hit_test = false},
      {.kind = ControlKind::ComboBox, .name = "OutputFileFormatComboBox",
       .left = 8, .top = 184, .width = 625, .height = 25, .anchors = kAnchorsStretch, .tab_order = 9,
       .on_change = "OutputFileFormatComboBoxChange"},
      {.kind = L, .name = "OutpuFileAutoNameLabel", .text = N_("Output file auto-naming"),
       .left = 8, .top = 224, .width = 209, .height = 17, .hit_test = false},
      {.kind = ControlKind::ComboBox, .name = "OutputFileComboBox",
       .left = 8, .top = 240, .width = 305, .height = 25, .tab_order = 7,
       .on_change = "OutputFileComboBoxChange"},
      {.kind = ControlKind::CheckBox, .name = "OpenOutputFileCheckBox",
       .text = N_("Open output file after conversion"),
       .left = 344, .top = 248, .width = 225, .height = 17, .tab_order = 6,
       .on_change = "OpenOutputFileCheckBoxChange"},
      {.kind = ControlKind::Button, .name = "OpenInputButton", .text = N_("Open input file"),
       .left = 8, .top = 280, .width = 137, .height = 33, .tab_order = 3, .on_click = "OpenInputButtonClick"},
      {.kind = ControlKind::Button, .name = "ConvertButton", .text = N_("Convert"),
       .left = 160, .top = 280, .width = 137, .height = 33, .tab_order = 2, .on_click = "ConvertButtonClick"},
      {.kind = ControlKind::Button, .name = "OpenOutputButton", .text = N_("Choose output file"),
       .left = 312, .top = 280, .width = 137, .height = 33, .tab_order = 4, .on_click = "OpenOutputButtonClick"},
      {.kind = ControlKind::Button, .name = "AboutButton", .text = N_("About"),
       .left = 544, .top = 280, .width = 81, .height = 33, .tab_order = 10, .on_click = "AboutButtonClick"},
      {.kind = ControlKind::Memo, .name = "OutputMemo",
       .left = 8, .top = 328, .width = 625, .height = 137, .anchors = kAnchorsAll, .tab_order = 5},
  };
  // The caption is a plain string rather than an N_ text. The window opens centred on the screen,
  // and on_close names the handler that the close button asks before the window hides.
  static const FormDescription form{
      .name = "ConverterForm",
      .caption = "Vesmira",
      .client_width = 640,
      .client_height = 480,
      .position = TFormPosition::poScreenCenter,
      .on_close = "FormClose",
      .controls = controls,
  };
  // A reference to the static object, valid for the rest of the program.
  return form;
}

// No control in the About window has anchors set, so resizing leaves every one in place.
// WebLinkLabel is the only label that takes clicks (hit_test true, hand cursor), and its text is
// the build-time address, not wrapped in N_. Tab orders 1, 3, 4 and 5 leave gaps, but only their
// order counts: OK, system memo, description memo, logo.
const FormDescription& AboutFormDescription() {
  static const ControlDescription controls[] = {
      {.kind = ControlKind::Label, .name = "ProgramDescriptionLabel", .text = "Vesmira v.",
       .left = 32, .top = 8, .width = 425, .height = 33, .font = TFontSettings{.size = 25}, .hit_test = false},
      {.kind = ControlKind::Button, .name = "OKButton", .text = N_("OK"),
       .left = 376, .top = 352, .width = 81, .height = 41, .tab_order = 1, .on_click = "OKButtonClick"},
      {.kind = ControlKind::Memo, .name = "SysInfoMemo",
       .left = 8, .top = 352, .width = 345, .height = 41, .tab_order = 3},
      {.kind = ControlKind::Memo, .name = "VesmiraDescriptionMemo",
       .left = 8, .top = 48, .width = 465, .height = 169, .tab_order = 4},
      {.kind = ControlKind::ImageControl, .name = "ImageControl1",
       .left = 104, .top = 224, .width = 249, .height = 97, .tab_order = 5, .picture = LogoPng()},
      {.kind = ControlKind::Label, .name = "WebLinkLabel", .text = WebAddress(),
       .left = 128, .top = 320, .width = 209, .height = 25,
       .font = TFontSettings{.size = 20, .underline = true, .color = widgets::claBlue},
       .cursor = TCursor::crHandPoint, .hit_test = true, .on_click = "WebLinkLabelClick"},
  };
  // Centred over the main form rather than the screen; on_show names the handler raised each time
  // the window is shown.
  static const FormDescription form{
      .name = "AbouConverterForm",
      .caption = N_("About"),
      .client_width = 479,
      .client_height = 402,
      .position = TFormPosition::poMainFormCenter,
      .on_show = "FormShow",
      .controls = controls,
  };
  return form;
}

}  // namespace vesmira::resources
