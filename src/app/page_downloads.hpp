// Files the page hands over (exports): saved where the user picks, failures
// shown in a dialog.
#pragma once

#include <webkit2/webkit2.h>

#include "app/page_view_state.hpp"

namespace parvolo {

// `page` must outlive `context`.
void connect_downloads(WebKitWebContext* context, PageView* page);

}  // namespace parvolo
