// Load and crash handlers of the web view.
#include "app/page_loading.hpp"

#include <chrono>

#include "app/app_config.hpp"
#include "core/platform/close_on_exec.hpp"
#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* page = static_cast<PageView*>(data);
  if (event != WEBKIT_LOAD_FINISHED || page->first_load_logged) return;
  page->first_load_logged = true;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - page->started).count();
  const char* uri = webkit_web_view_get_uri(view);
  log_main()->info("✅ page chargée en {} ms: {}", ms, uri ? uri : "");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  log_main()->error("❌ chargement de {} échoué: {}", uri ? uri : "", error ? error->message : "");
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* page = static_cast<PageView*>(data);
  // A few reloads bring the window back; a page that keeps crashing is left blank.
  const bool reload = page->reloads_after_crash++ < 3;
  log_main()->error("❌ processus web terminé (raison {}){}", static_cast<int>(reason), reload ? ", rechargement" : "");
  if (!reload) return;
  close_on_exec_all();  // the new web process inherits nothing opened since the first
  webkit_web_view_load_uri(view, app_config::start_page);
}

}  // namespace

void connect_load_watch(WebKitWebView* view, PageView* page) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), page);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), page);
}

}  // namespace parvolo
