// The web view put together: persistent web storage and settings, with the
// scheme, bridge, navigation, export and load handlers from their own files.
#include "app/page_view.hpp"

#include <string>

#include <webkit2/webkit2.h>

#include "app/app_config.hpp"
#include "app/page_bridge.hpp"
#include "app/page_downloads.hpp"
#include "app/page_loading.hpp"
#include "app/page_navigation.hpp"
#include "app/page_scheme.hpp"
#include "app/page_view_state.hpp"
#include "core/platform/close_on_exec.hpp"

namespace parvolo {
namespace {

std::string user_folder(const char* base) {
  char* path = g_build_filename(base, app_config::identifier, nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

GtkWidget* create_page_view(Managed& managed, std::chrono::steady_clock::time_point started) {
  // The web engine starts its helper processes from here on; sockets and ports
  // opened by the background tasks must not be inherited by them.
  close_on_exec_all();

  // Web storage (the page's preferences) lives in the per-user folders named
  // after the identifier, so it survives restarts and renames of the program.
  const std::string data_dir = user_folder(g_get_user_data_dir());
  const std::string cache_dir = user_folder(g_get_user_cache_dir());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_page_scheme(context);

  auto* page = new PageView{.managed = &managed, .started = started};  // lives as long as the process
  connect_downloads(context, page);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  connect_page_bridge(scripts, page);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  g_object_unref(context);
  g_object_unref(scripts);
  page->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  connect_navigation_policy(view, page);
  connect_load_watch(view, page);

  webkit_web_view_load_uri(view, app_config::start_page);
  return GTK_WIDGET(view);
}

}  // namespace parvolo
