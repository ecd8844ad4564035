// The help viewer of the Qt backend: the application's help file shown as
// text in a window of its own, or a message box when it cannot be read.
#pragma once
#include "ui/backend.hpp"

namespace bmx::ui::qt {

void ShowHelpViewer(const HelpRequest& request);

}  // namespace bmx::ui::qt
