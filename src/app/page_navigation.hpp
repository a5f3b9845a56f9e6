// Where the page may go: its own scheme in the one window, links out to the
// desktop's browser, exports to a file, the rest nowhere.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "app/page_view_state.hpp"
#include "core/commands/commands.hpp"

namespace parvolo {

// Opens `url` with the desktop's handler, off the main thread; `reply`, when
// given, hears how it went.
void hand_to_opener(Managed& managed, std::string url, Reply reply);

// `page` must outlive `view`.
void connect_navigation_policy(WebKitWebView* view, PageView* page);

}  // namespace parvolo
