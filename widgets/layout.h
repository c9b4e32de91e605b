#pragma once
// Where anchored controls go when their window changes size. Every back end
// places its native controls with this, so they all agree.
#include "widgets/types.h"

namespace vesmira::widgets {

struct TRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const TRect&) const = default;
};

// The place of a control put at `placed` once its window's client area has
// grown by (dx, dy) since (negative: shrunk). On each axis: anchored at both
// edges, it stretches; at the far edge only, it moves with that edge; at the
// near edge or at neither, it stays where it was put (the forms' controls
// are anchored left and top by default, and one without anchors behaves the
// same rather than drifting to the middle). A size never goes below zero.
//
// The growth counts from the moment the control's bounds or anchors were
// last set, whichever way the window changed size afterwards (the user's
// dragging or a new client size from code).
TRect AnchoredBounds(const TRect& placed, TAnchors anchors, int dx, int dy);

}  // namespace vesmira::widgets
