// The application's one window around the page view.
#pragma once

#include <gtk/gtk.h>

namespace parvolo {

// Fixed width, not resizable or maximisable; closing it quits the main loop.
GtkWidget* create_main_window(GtkWidget* page_view);

}  // namespace parvolo
