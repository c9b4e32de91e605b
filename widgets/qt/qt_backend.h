#pragma once
// The Qt 6 Widgets back end (Linux). CreateNativeBackend() (widgets/backend.h)
// makes it; what is declared here is for looking at the native side.
#include <string_view>

#include <QStringList>

#include "widgets/backend.h"

class QWidget;

namespace vesmira::widgets::qt {

// The window that shows `form`, or null when the form has no Qt peer.
QWidget* WindowOf(const TForm& form);
// The widget that shows `control`, or null.
QWidget* WidgetOf(const TControl& control);

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" as Qt name filters, in
// order: "Text files (*.txt)", "All files (*)". The patterns after each bar
// decide what is shown; "*.*" means every file, as it does on Windows.
QStringList NameFilters(std::string_view filter);

}  // namespace vesmira::widgets::qt
