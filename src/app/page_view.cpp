// WebKitGTK set-up: scheme handler, script message handler with reply,
// navigation and new-window policy, save dialog for exports, persistent web storage.
#include "app/page_view.hpp"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <webkit2/webkit2.h>
#include <boost/asio/post.hpp>

#include "app/app_config.hpp"
#include "app/bundle.hpp"
#include "core/commands/commands.hpp"
#include "core/platform/close_on_exec.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/opener.hpp"
#include "core/web/content_types.hpp"
#include "core/web/page_access.hpp"
#include "core/web/static_files.hpp"

namespace parvolo {
namespace {

using nlohmann::json;

struct PageView {
  Managed* managed;
  WebKitWebView* view = nullptr;
  std::chrono::steady_clock::time_point started;
  bool first_load_logged = false;
  int reloads_after_crash = 0;
};

// ---- embedded pages ---------------------------------------------------------

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  if (!raw) raw = "/";
  char* decoded = g_uri_unescape_string(raw, nullptr);
  const std::string path = decoded ? decoded : raw;
  g_free(decoded);

  const EmbeddedFile* file = resolve_page_file(bundle_files(), path);
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: no such page", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream needs no destroy function.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
  const std::string type(content_type_for(file->path));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The page's own fetch() sees only these headers, not the content type above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served_content_type(file->path).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- command bridge ---------------------------------------------------------

// One unanswered postMessage. Touched only on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The page's Promise always resolves, with {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
std::string envelope(const CommandResult& result) {
  nlohmann::ordered_json out;
  if (result) {
    out["ok"] = true;
    out["value"] = *result;
  } else {
    out["ok"] = false;
    out["error"] = result.error();
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Answers from whichever thread the command finished on; the reply itself is
// sent on the main thread, where the web view lives.
Reply reply_on_main_thread(std::unique_ptr<PendingReply> pending) {
  return [pending = pending.release()](CommandResult result) {
    using Job = std::pair<std::unique_ptr<PendingReply>, std::string>;
    auto* job = new Job(std::unique_ptr<PendingReply>(pending), envelope(result));
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Job> owned(static_cast<Job*>(data));
          owned->first->send(owned->second);
          return G_SOURCE_REMOVE;
        },
        job);
  };
}

// The opener may wait for the program it starts: never on the main thread.
void hand_to_opener(Managed& managed, std::string url, Reply reply) {
  boost::asio::post(managed.workers, [url = std::move(url), reply = std::move(reply)] {
    if (auto opened = open_with_system(url); !opened) {
      log_main()->error("❌ Échec ouverture URL {}: {}", url, opened.error());
      if (reply) reply(std::unexpected("Failed to open URL: " + opened.error()));
    } else {
      log_main()->info("🔗 ouvert dans le navigateur: {}", url);
      if (reply) reply(nlohmann::ordered_json(nullptr));
    }
  });
}

std::string message_text(JSCValue* message) {
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool on_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && navigation_verdict(uri, app_config::page_scheme, false) == Navigation::allow;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply_handle,
                         gpointer data) {
  auto* page = static_cast<PageView*>(data);
  Reply reply = reply_on_main_thread(std::make_unique<PendingReply>(reply_handle, jsc_value_get_context(message)));

  // Navigation never leaves the app's scheme; this keeps the bridge to its
  // own pages should that ever change.
  if (!on_own_page(page->view)) {
    reply(std::unexpected(std::string("bridge not offered to this page")));
    return TRUE;
  }

  const json request = json::parse(message_text(message), nullptr, false);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply(std::unexpected(std::string(R"(invalid message: expected {"cmd": name, "args": {...}})")));
    return TRUE;
  }
  const auto& name = request["cmd"].get_ref<const std::string&>();
  json args = request.value("args", json::object());
  if (args.is_null()) args = json::object();

  const PageCall call = classify_page_call(name, args);
  switch (call.kind) {
    case PageCall::Kind::refuse:
      log_main()->warn("⚠️ {}", call.text);
      reply(std::unexpected(call.text));
      break;
    case PageCall::Kind::open_url:
      hand_to_opener(*page->managed, call.text, std::move(reply));
      break;
    case PageCall::Kind::dispatch:
      dispatch(*page->managed, name, args, std::move(reply));
      break;
  }
  return TRUE;
}

// ---- where the page may go --------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* page = static_cast<PageView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  Navigation verdict =
      navigation_verdict(target, app_config::page_scheme, webkit_navigation_action_is_user_gesture(action));
  // One window only, even for the app's own pages.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && verdict == Navigation::allow) {
    verdict = Navigation::refuse;
  }
  switch (verdict) {
    case Navigation::allow:
      return FALSE;
    case Navigation::open_externally:
      webkit_policy_decision_ignore(decision);
      hand_to_opener(*page->managed, target, nullptr);
      return TRUE;
    case Navigation::save:
      webkit_policy_decision_download(decision);
      return TRUE;
    case Navigation::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  log_main()->warn("⚠️ navigation refusée: {}", target);
  return TRUE;
}

// ---- files the page hands over (exports) ------------------------------------

void show_save_error(WebKitWebView* view, const std::string& text) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Where the file goes is the user's choice, asked with the desktop's own save
// dialog; cancelling drops the file.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* page = static_cast<PageView*>(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(page->view));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    gtk_file_chooser_set_current_folder(files, documents);
  }
  gtk_file_chooser_set_current_name(files, suggested && *suggested ? suggested : "export.csv");
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    char* uri = gtk_file_chooser_get_uri(files);
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked already
    webkit_download_set_destination(download, uri);
    log_main()->info("💾 enregistrement de {}", uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(chooser);
  return TRUE;
}

constexpr const char* download_failed_key = "parvolo-download-failed";

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  g_object_set_data(G_OBJECT(download), download_failed_key, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  const char* to = webkit_download_get_destination(download);
  const std::string text = fmt::format("{}: {}", to ? to : "", error->message);
  log_main()->error("❌ enregistrement impossible {}", text);
  show_save_error(static_cast<PageView*>(data)->view, text);
}

// Also comes after "failed" and after a cancel.
void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), download_failed_key)) return;
  const char* to = webkit_download_get_destination(download);
  log_main()->info("✅ fichier enregistré: {}", to ? to : "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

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

  webkit_web_context_register_uri_scheme(context, app_config::page_scheme, serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure origin keeps web storage and module scripts working on the custom scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, app_config::page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_config::page_scheme);

  auto* page = new PageView{.managed = &managed, .started = started};  // lives as long as the process
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), page);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts, app_config::message_handler, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + app_config::message_handler;
  g_signal_connect(scripts, signal.c_str(), G_CALLBACK(on_page_message), page);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  g_object_unref(context);
  g_object_unref(scripts);
  page->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), page);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), page);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), page);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), page);

  webkit_web_view_load_uri(view, app_config::start_page);
  return GTK_WIDGET(view);
}

}  // namespace parvolo
