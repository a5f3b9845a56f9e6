// The page's loads in the log, and the reloads after a crashed web process.
#pragma once

#include <webkit2/webkit2.h>

#include "app/page_view_state.hpp"

namespace parvolo {

// `page` must outlive `view`.
void connect_load_watch(WebKitWebView* view, PageView* page);

}  // namespace parvolo
