#pragma once
// Small value types shared by the control models, the stored form
// descriptions and the back ends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vesmira::widgets {

// Root of everything that can raise an event (the sender of a handler).
class TObject {
 public:
  virtual ~TObject() = default;
};

class TForm;
class TControl;

// 0xAARRGGBB. 0 means "as the style has it".
using TAlphaColor = std::uint32_t;
constexpr TAlphaColor claNull = 0x00000000;
constexpr TAlphaColor claRed = 0xFFFF0000;
constexpr TAlphaColor claBlue = 0xFF0000FF;
constexpr TAlphaColor claBlack = 0xFF000000;

// Edges a control keeps its distance to when the form is resized.
enum TAnchorKind : std::uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = std::uint8_t;
constexpr TAnchors kAnchorsDefault = akLeft | akTop;
constexpr TAnchors kAnchorsStretch = akLeft | akTop | akRight;
constexpr TAnchors kAnchorsAll = akLeft | akTop | akRight | akBottom;

enum class TCursor { crDefault, crArrow, crHourGlass, crHandPoint };

enum class TFormPosition { poDefault, poScreenCenter, poMainFormCenter };

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

// Font settings a control overrides; the rest comes from the style.
struct TFontSettings {
  float size = 0;               // points; 0: the style's size
  bool underline = false;
  TAlphaColor color = claNull;  // claNull: the style's colour
  bool operator==(const TFontSettings&) const = default;
};

enum class ControlKind { Label, Button, Edit, ComboBox, CheckBox, Memo, ImageControl };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
// Files dropped on a window (or on one of its controls): full paths, UTF-8.
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& Files)>;

}  // namespace vesmira::widgets
