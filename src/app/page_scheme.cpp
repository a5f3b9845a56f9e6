// Embedded pages under the app's own scheme, with the types the page's fetch() sees.
#include "app/page_scheme.hpp"

#include <string>

#include "app/app_config.hpp"
#include "app/bundle.hpp"
#include "core/web/content_types.hpp"

namespace parvolo {
namespace {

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

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, app_config::page_scheme, serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure origin keeps web storage and module scripts working on the custom scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, app_config::page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_config::page_scheme);
}

}  // namespace parvolo
