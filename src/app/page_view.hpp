// The web view of the main window: the embedded pages under their own scheme,
// the page's command bridge, and the rules on where the page may go.
#pragma once

#include <chrono>

#include <gtk/gtk.h>

namespace parvolo {

struct Managed;

// `managed` must outlive the view. `started` is when the process began, for
// the start-up time written to the log once the first page has loaded.
GtkWidget* create_page_view(Managed& managed, std::chrono::steady_clock::time_point started);

}  // namespace parvolo
