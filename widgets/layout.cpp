/*
 * Applies Follow to each axis of the control's placed rectangle in turn, so its anchored edges
 * track the window's growth; both sizes are then clamped at zero.
 */
#include "widgets/layout.h"

#include <algorithm>

namespace vesmira::widgets {
namespace {

// One axis: the control's start and length.
void Follow(int& start, int& length, bool near_edge, bool far_edge, int growth) {
  // With both edges anchored, a width of 100 and a growth of -130 give 0, not -30.
  if (near_edge && far_edge) {
    length = std::max(0, length + growth);
  } else if (far_edge) {
    start += growth;
  }
}

}  // namespace

TRect AnchoredBounds(const TRect& placed, TAnchors anchors, int dx, int dy) {
  TRect r = placed;
  Follow(r.left, r.width, (anchors & akLeft) != 0, (anchors & akRight) != 0, dx);
  Follow(r.top, r.height, (anchors & akTop) != 0, (anchors & akBottom) != 0, dy);
  r.width = std::max(0, r.width);
  r.height = std::max(0, r.height);
  return r;
}

}  // namespace vesmira::widgets
