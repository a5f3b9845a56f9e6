// GTK window set-up and the embedded window icons.
#include "app/main_window.hpp"

#include "app/app_config.hpp"
#include "app/bundle.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

GList* load_icons() {
  GList* icons = nullptr;
  for (const EmbeddedFile& file : bundle_icons()) {
    if (file.bytes.empty()) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    if (loader && gdk_pixbuf_loader_write(loader, file.bytes.data(), file.bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      log_main()->warn("⚠️ icône {} illisible: {}", file.path, error ? error->message : "");
    }
    if (error) g_error_free(error);
    if (loader) g_object_unref(loader);
  }
  return icons;
}

}  // namespace

GtkWidget* create_main_window(GtkWidget* page_view) {
  GList* icons = load_icons();
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);

  // The page is dark; the select pop-ups WebKit draws with GTK follow the
  // theme, not the page, and would open white.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, app_config::window_title);
  gtk_window_set_role(w, app_config::window_label);
  gtk_window_set_decorated(w, TRUE);
  gtk_window_set_default_size(w, app_config::window_width, app_config::window_height);
  GdkGeometry limits{};
  limits.min_width = app_config::window_width;
  limits.max_width = app_config::window_width;
  limits.min_height = app_config::window_min_height;
  limits.max_height = app_config::window_height;
  gtk_window_set_geometry_hints(w, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  // A window that is not resizable takes its size from its content and gets
  // no resize handle and no maximise button.
  gtk_widget_set_size_request(page_view, app_config::window_width, app_config::window_height);
  gtk_window_set_resizable(w, FALSE);

  gtk_container_add(GTK_CONTAINER(window), page_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  return window;
}

}  // namespace parvolo
