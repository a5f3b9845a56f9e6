// The navigation and new-window policy of the web view, and the hand-over to the desktop's opener.
#include "app/page_navigation.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "app/app_config.hpp"
#include "core/commands/managed.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/opener.hpp"
#include "core/web/page_access.hpp"

namespace parvolo {
namespace {

// Decides where a navigation goes: on_decide_policy gets a verdict for the target address, then
// lets WebKit continue, turns the request into a download, hands it to the desktop or refuses it.
// Returning FALSE leaves the decision to WebKit, TRUE means it was made here. hand_to_opener also
// serves the page bridge, which passes a reply to be answered; a navigation passes none.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* page = static_cast<PageView*>(data);
  // Must come before the cast below: a response decision is not a navigation decision.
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
      // No page call waits for this outcome, so it only reaches the log.
      hand_to_opener(*page->managed, target, nullptr);
      return TRUE;
    case Navigation::save:
      // The request comes back as the context's "download-started" signal.
      webkit_policy_decision_download(decision);
      return TRUE;
    case Navigation::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  log_main()->warn("⚠️ navigation refusée: {}", target);
  return TRUE;
}

// Returning null creates no view, whatever asked for the window.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

// The opener may wait for the program it starts: never on the main thread.
void hand_to_opener(Managed& managed, std::string url, Reply reply) {
  // The job owns the address and the reply, since the caller has long returned. The reply is
  // called on a worker thread; the bridge's own reply moves itself to the main thread.
  boost::asio::post(managed.workers, [url = std::move(url), reply = std::move(reply)] {
    if (auto opened = open_with_system(url); !opened) {
      log_main()->error("❌ Échec ouverture URL {}: {}", url, opened.error());
      if (reply) reply(std::unexpected("Failed to open URL: " + opened.error()));
    } else {
      log_main()->info("🔗 ouvert dans le navigateur: {}", url);
      // Success has no result to give: the page receives {"ok":true,"value":null}.
      if (reply) reply(nlohmann::ordered_json(nullptr));
    }
  });
}

void connect_navigation_policy(WebKitWebView* view, PageView* page) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), page);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), page);
}

}  // namespace parvolo
