#pragma once
// Stored form descriptions: constant tables of a window and its controls.
// Every back end builds its windows from the model that TForm makes of them.
#include <span>
#include <string_view>

#include "widgets/types.h"

namespace vesmira::widgets {

struct ControlDescription {
  ControlKind kind;
  std::string_view name;
  std::string_view text = {};  // caption or text at start
  int left = 0, top = 0, width = 0, height = 0;  // logical pixels in the client area
  TAnchors anchors = kAnchorsDefault;
  int tab_order = -1;  // -1: takes no focus
  TFontSettings font = {};
  bool visible = true;
  TCursor cursor = TCursor::crDefault;
  bool hit_test = true;
  bool word_wrap = false;        // memos
  bool read_only = false;        // edits and memos: the user cannot change the text
  std::string_view picture = {}; // image controls: PNG bytes
  // Handler names, looked up in the form's handler table.
  std::string_view on_click = {};
  std::string_view on_change = {};
};

struct FormDescription {
  std::string_view name;
  std::string_view caption;
  int client_width = 0, client_height = 0;
  TFormPosition position = TFormPosition::poDefault;
  std::string_view on_show = {};
  std::string_view on_close = {};
  // In creation order.
  std::span<const ControlDescription> controls;
};

}  // namespace vesmira::widgets
