// The page's access rules: the opener's address pattern, which invocations
// reach the command table, and where the window may navigate.
#include "core/web/page_access.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(PageAccess, OpenerAddressPattern) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", true},
      {"https://localhost:1/", true},
      {"http://localhost:8080", true},
      {"http://127.0.0.1:8080/#/scoreboard", true},
      {"http://127.0.0.1:8080?a=1", true},
      {"http://127.0.0.1:53123/timekeeping.html", true},
      {"http://127.0.0.1/x", false},         // no port
      {"http://localhost/", false},          // no port
      {"http://127.0.0.1:/x", false},        // empty port
      {"http://192.168.1.10:8080/", false},  // other host
      {"http://example.com:8080/", false},   // other host
      {"http://localhost.example.com:80/", false},
      {"http://127.0.0.1.example.com:80/", false},
      {"http://localhost:1@example.com/", false},  // user info that names localhost
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1:21/", false},
      {"javascript:alert(1)", false},
      {"HTTP://127.0.0.1:8080/", false},  // the pattern is case-sensitive
      {" http://127.0.0.1:8080/", false},
      {"http://127.0.0.1:8080/\nfile:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_url_allowed(c.url), c.allowed);
  }
}

TEST(PageAccess, WhichInvocationsReachTheCommands) {
  using Kind = PageCall::Kind;
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    Kind kind;
    // Depends on the kind: empty for dispatch, the address for open_url, the error message for
    // refuse.
    const char* text;
  };
  // A name without the "plugin:" prefix goes to the dispatcher, known or not. Of the names with
  // it, only the opener gets through, and only with a path that passes the address pattern above.
  // A path of the wrong type, or arguments that are an array, must end in a refusal and not in an
  // exception.
  const Case cases[] = {
      {"program command", "get_event_log", "{}", Kind::dispatch, ""},
      {"unknown names are for the dispatcher to answer", "nope", "{}", Kind::dispatch, ""},
      {"opener on the loopback", "plugin:shell|open", R"({"path":"http://127.0.0.1:8080/timekeeping.html"})",
       Kind::open_url, "http://127.0.0.1:8080/timekeeping.html"},
      {"opener elsewhere", "plugin:shell|open", R"({"path":"https://example.com/"})", Kind::refuse,
       "Command plugin:shell|open not allowed by ACL"},
      {"opener without path", "plugin:shell|open", "{}", Kind::refuse, "Command plugin:shell|open not allowed by ACL"},
      {"opener with a non-text path", "plugin:shell|open", R"({"path":8080})", Kind::refuse,
       "Command plugin:shell|open not allowed by ACL"},
      {"opener with arguments that are no object", "plugin:shell|open", R"(["http://127.0.0.1:8080/"])", Kind::refuse,
       "Command plugin:shell|open not allowed by ACL"},
      {"other plug-in operation", "plugin:window|create", "{}", Kind::refuse,
       "Command plugin:window|create not allowed by ACL"},
      {"plug-in prefix alone", "plugin:", "{}", Kind::refuse, "Command plugin: not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageCall call = classify_page_call(c.command, nlohmann::json::parse(c.args));
    EXPECT_EQ(call.kind, c.kind);
    // The refusal repeats the command name as it was given, even when that is the bare prefix.
    EXPECT_EQ(call.text, c.text);
  }
}

TEST(PageAccess, NavigationStaysOnTheAppScheme) {
  struct Case {
    const char* uri;
    // Whether the user followed a link, as against a script moving the page.
    bool user;
    Navigation verdict;
  };
  const Case cases[] = {
      {"parvolo://localhost/index.html", false, Navigation::allow},
      {"parvolo://localhost/#/scoreboard", true, Navigation::allow},
      {"PARVOLO://localhost/", false, Navigation::allow},
      {"https://example.com/", true, Navigation::open_externally},
      {"http://127.0.0.1:8080/timekeeping.html", true, Navigation::open_externally},
      {"https://example.com/", false, Navigation::refuse},  // scripted, not a link the user followed
      {"file:///etc/passwd", true, Navigation::refuse},
      {"about:blank", false, Navigation::refuse},
      {"javascript:alert(1)", true, Navigation::refuse},
      {"parvolox://localhost/", false, Navigation::refuse},
      {"parvo://localhost/", false, Navigation::refuse},
      {"blob:parvolo://localhost/6c1a2b0e-1f55-4c2e-9a37-0d0b8f6d7e11", false, Navigation::save},
      {"BLOB:parvolo://localhost/6c1a", true, Navigation::save},
      {"blob:https://example.com/6c1a", true, Navigation::refuse},  // another origin's file
      {"blob:parvolox://localhost/6c1a", false, Navigation::refuse},
      {"blob:", false, Navigation::refuse},
      {"", false, Navigation::refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The app's scheme is an argument, so the rows hold for "parvolo" only because it is given
    // here.
    EXPECT_EQ(navigation_verdict(c.uri, "parvolo", c.user), c.verdict);
  }
}

}  // namespace
}  // namespace parvolo
