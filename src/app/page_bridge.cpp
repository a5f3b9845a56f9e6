// postMessage in, a command dispatched, its result back as the message's reply on the main thread.
#include "app/page_bridge.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/app_config.hpp"
#include "app/page_navigation.hpp"
#include "core/commands/commands.hpp"
#include "core/platform/logging.hpp"
#include "core/web/page_access.hpp"

namespace parvolo {
namespace {

using nlohmann::json;

// One unanswered postMessage. Touched only on the main thread.
class PendingReply {
 public:
  // Takes its own references, because the answer may come long after the signal handler has
  // returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The string is created in the message's own script context; the local reference is released
  // once the reply has been given.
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
  // Invalid UTF-8 in a result is replaced instead of making dump() throw, so the page still gets
  // its answer.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Answers from whichever thread the command finished on; the reply itself is
// sent on the main thread, where the web view lives.
Reply reply_on_main_thread(std::unique_ptr<PendingReply> pending) {
  // The raw pointer keeps the lambda copyable, which a captured unique_ptr would not. In exchange
  // the callback must run exactly once: the call takes ownership, so a second one would free the
  // reply twice, and none at all would leak it.
  return [pending = pending.release()](CommandResult result) {
    using Job = std::pair<std::unique_ptr<PendingReply>, std::string>;
    auto* job = new Job(std::unique_ptr<PendingReply>(pending), envelope(result));
    // Runs the job at once when called on the thread that owns the main context, otherwise queues
    // it there. The job frees itself and the pending reply after sending.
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

// The page may post JSON text or a plain object: a string is taken as it is, anything else is
// serialised. A value without a JSON form gives an empty text, which the parse in on_page_message
// then rejects.
std::string message_text(JSCValue* message) {
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Asks the navigation policy, with no user gesture, whether the current address would be allowed.
// A view without an address does not pass.
bool on_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && navigation_verdict(uri, app_config::page_scheme, false) == Navigation::allow;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply_handle,
                         gpointer data) {
  auto* page = static_cast<PageView*>(data);
  // Built before the checks, so refusals reach the page the same way as results. Each path below
  // uses it once and returns TRUE, which tells WebKit the answer is taken care of, even if it
  // comes later.
  Reply reply = reply_on_main_thread(std::make_unique<PendingReply>(reply_handle, jsc_value_get_context(message)));

  // Navigation never leaves the app's scheme; this keeps the bridge to its
  // own pages should that ever change.
  if (!on_own_page(page->view)) {
    reply(std::unexpected(std::string("bridge not offered to this page")));
    return TRUE;
  }

  // Parsing without exceptions yields a discarded value for malformed text, and that fails the
  // is_object() test.
  const json request = json::parse(message_text(message), nullptr, false);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply(std::unexpected(std::string(R"(invalid message: expected {"cmd": name, "args": {...}})")));
    return TRUE;
  }
  const auto& name = request["cmd"].get_ref<const std::string&>();
  json args = request.value("args", json::object());
  // value() fills in only a missing key; an explicit "args": null arrives here as null.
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

}  // namespace

void connect_page_bridge(WebKitUserContentManager* scripts, PageView* page) {
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts, app_config::message_handler, nullptr);
  // The signal detail must equal the registered handler name, or on_page_message is never called.
  const std::string signal = std::string("script-message-with-reply-received::") + app_config::message_handler;
  g_signal_connect(scripts, signal.c_str(), G_CALLBACK(on_page_message), page);
}

}  // namespace parvolo
