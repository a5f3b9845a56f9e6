// The page's command bridge: a postMessage names a command, its reply carries
// the outcome.
#pragma once

#include <webkit2/webkit2.h>

#include "app/page_view_state.hpp"

namespace parvolo {

// `page` must outlive `scripts`.
void connect_page_bridge(WebKitUserContentManager* scripts, PageView* page);

}  // namespace parvolo
