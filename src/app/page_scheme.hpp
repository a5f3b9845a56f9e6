// The app's own scheme: the embedded page bundle, served to the web view.
#pragma once

#include <webkit2/webkit2.h>

namespace parvolo {

// Serves the bundle under app_config::page_scheme, as a secure origin.
void register_page_scheme(WebKitWebContext* context);

}  // namespace parvolo
