// Exports from the page: the desktop's save dialog, and the outcome in the log.
#include "app/page_downloads.hpp"

#include <string>

#include <fmt/format.h>

#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

// Handles the downloads a web context starts: on_download_started attaches the handlers that ask
// for a destination, report a failure and log the end. WebKit emits "finished" after "failed" too,
// so the failure handler leaves a mark on the download object and the finish handler stays silent
// when it finds one. The PageView passed along supplies the window the dialogs belong to. The
// dialogs run nested main loops, so other events are still handled while one is open.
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
  // Outside a window, the toplevel is the widget itself, hence the GTK_IS_WINDOW test before it
  // becomes the parent.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(page->view));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  // Null when the desktop defines no documents folder; the dialog then picks its own starting
  // place.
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
    // The cancel comes back through "failed" with the cancelled-by-user error, which
    // on_download_failed does not show.
    webkit_download_cancel(download);
  }
  g_object_unref(chooser);
  // TRUE means the destination has been dealt with here, so WebKit does not choose one itself.
  return TRUE;
}

// Key of the mark on the download object, so the state lives and dies with that download.
constexpr const char* download_failed_key = "parvolo-download-failed";

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  // Set before the cancel test, so that a cancelled download is not logged as saved either.
  g_object_set_data(G_OBJECT(download), download_failed_key, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  // Null when the download failed before a destination was set.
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

}  // namespace

void connect_downloads(WebKitWebContext* context, PageView* page) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), page);
}

}  // namespace parvolo
