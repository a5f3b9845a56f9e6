// Which origins join the bus: parsing, the own-machine rule, the allow-list.
#include "core/bus/origin_policy.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <sched.h>

#include "core/platform/atomic_file.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Follows an origin from its text to the verdict on a client: parsing to one canonical spelling,
// the test for this computer's own pages, then the policy with its allowed and refused lists.
// Origins are compared in canonical form, so letter case and a default port make no difference.
// Ports are registered with the policy before its own pages are checked, and a saved list takes
// effect in a new policy once load has run. The tick passed to check is a plain number, so no test
// depends on the clock.
TEST(OriginPolicy, ParsesSerialisedOriginsOnly) {
  struct Case {
    const char* name;
    const char* value;
    const char* canonical;  // nullptr: not an origin
  };
  // The canonical text has scheme and host in lower case and drops the scheme's default port, so
  // :443 goes from https while :21080 stays. 65536 is one above the largest port.
  const Case cases[] = {
      {"http with port", "http://127.0.0.1:21080", "http://127.0.0.1:21080"},
      {"default port left out", "https://Scores.Example:443", "https://scores.example"},
      {"upper-case scheme", "HTTP://LOCALHOST:8080", "http://localhost:8080"},
      {"IPv6 literal", "http://[::1]:5173", "http://[::1]:5173"},
      {"desktop scheme", "parvolo://localhost", "parvolo://localhost"},
      {"opaque origin", "null", nullptr},
      {"with a path", "https://a.example/page", nullptr},
      {"port too large", "http://a.example:65536", nullptr},
      {"empty host", "http://:80", nullptr},
      {"no scheme", "a.example", nullptr},
      {"user info", "http://u@a.example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_origin(c.value);
    ASSERT_EQ(parsed.has_value(), c.canonical != nullptr);
    if (parsed) {
      EXPECT_EQ(parsed->text(), c.canonical);
    }
  }
  EXPECT_EQ(canonical_origin("https://a.example/"), "https://a.example") << "a person may type the slash";
}

TEST(OriginPolicy, OwnOriginsAreLoopbackThePageServersAndTheDesktopWindow) {
  // Loopback hosts are own on whatever port, as 5173 shows, though it is not in page_ports. The
  // other names count just together with one of the page ports.
  const OwnMachine machine{.names = {"192.168.1.10", "timing-pc", "timing-pc.local"}, .page_ports = {8080, 21080}};
  struct Case {
    const char* name;
    const char* origin;
    bool own;
  };
  // The look-alikes guard against matching by prefix or suffix: "127.0.0.1.evil.example" starts
  // like a loopback address and "evil-localhost" ends like localhost. Several use port 8080, so
  // that the host alone has to get them refused.
  const Case cases[] = {
      {"loopback address, any port", "http://127.0.0.1:5173", true},
      {"localhost by name", "http://localhost:21080", true},
      {"IPv6 loopback", "http://[::1]:8080", true},
      {"desktop window", "parvolo://localhost", true},
      {"desktop scheme, other host", "parvolo://evil.example", false},
      {"page server on the venue address", "http://192.168.1.10:8080", true},
      {"page server by host name", "http://timing-pc.local:8080", true},
      {"this computer, another port", "http://192.168.1.10:3000", false},
      {"another computer, page port", "http://192.168.1.11:8080", false},
      {"foreign site", "https://evil.example", false},
      {"look-alike of localhost", "http://localhost.evil.example", false},
      {"look-alike of localhost, page port", "http://localhost.evil.example:8080", false},
      {"name ending like localhost", "http://evil-localhost:8080", false},
      {"a name under localhost", "http://app.localhost:3000", true},
      {"look-alike of a loopback address", "http://127.0.0.1.evil.example", false},
      {"look-alike of a loopback address, page port", "http://127.0.0.1.evil.example:8080", false},
      {"a name that begins with 127", "http://127.evil.example:8080", false},
      {"look-alike of this computer", "http://timing-pc.local.evil.example:8080", false},
      {"localhost in capitals", "http://LOCALHOST:5173", true},
      {"this computer's name in capitals", "http://TIMING-PC.Local:8080", true},
      {"other scheme on loopback", "ftp://127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_origin(c.origin);
    // Foreign origins must parse as well, so that a "no" comes from is_own_origin and not from the
    // parser.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(is_own_origin(*parsed, machine), c.own);
  }
}

// A host name as the system gives it may hold capitals; browsers send the
// origin's host in lower case. Tried in a child with a host name of its own.
TEST(OriginPolicy, ThisComputersNameMatchesInAnyLetterCase) {
  // The child hands its findings back as text, because a gtest failure recorded in another process
  // would not fail this test. An empty string means that all checks held.
  const std::string report = test::in_child_process([]() -> std::string {
    // A UTS namespace of its own keeps the new host name away from the rest of the system. Without
    // the privilege for it the child answers "skip".
    if (::unshare(CLONE_NEWUTS) != 0) return "skip";
    const std::string name = "Timing-PC";
    if (::sethostname(name.data(), name.size()) != 0) return "skip";
    // Created after the renaming, so that the names it works with are the new ones.
    OriginPolicy policy;
    policy.add_page_port(21080);
    std::string failures;
    for (const char* origin : {"http://timing-pc:21080", "http://timing-pc.local:21080", "http://Timing-PC:21080"}) {
      if (!policy.check(origin, 1).accepted) failures += std::string(origin) + " refused; ";
    }
    if (policy.check("http://timing-pc.local:3000", 1).accepted) failures += "another port accepted; ";
    return failures;
  });
  if (report == "skip") GTEST_SKIP() << "no host name of our own here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(report, "");
}

TEST(OriginPolicy, RefusesForeignOriginsOnceLoggedAndAllowsThemWhenTheOperatorSays) {
  test::TempDir dir;
  const auto list = dir.path() / "state" / allowed_origins_file_name;
  // The file in saved_list does not exist yet; the first allow below has to create it, folder
  // included.
  OriginPolicy policy({.allowed = {"https://given.example/"}, .allow_any = false, .saved_list = list});
  policy.add_page_port(21080);

  EXPECT_TRUE(policy.check(std::nullopt, 1).accepted) << "native clients send no Origin";
  EXPECT_TRUE(policy.check("http://127.0.0.1:21080", 1).accepted);
  EXPECT_TRUE(policy.check("https://given.example", 1).accepted);

  const auto first = policy.check("https://evil.example", 10);
  EXPECT_FALSE(first.accepted);
  EXPECT_TRUE(first.first_refusal);
  const auto second = policy.check("HTTPS://EVIL.example:443", 20);
  EXPECT_FALSE(second.accepted);
  EXPECT_FALSE(second.first_refusal) << "the same origin in another spelling is logged once";
  EXPECT_FALSE(policy.check("null", 30).accepted);
  // Three refusals make two entries, since the two spellings of evil.example share one. The latest
  // comes first: "null" at tick 30 is entry 0, evil.example, last seen at tick 20 with a count of
  // 2, is entry 1.
  ASSERT_EQ(policy.refused().size(), 2u);
  EXPECT_EQ(policy.refused()[1].origin, "https://evil.example");
  EXPECT_EQ(policy.refused()[1].count, 2u);
  EXPECT_EQ(policy.refused()[1].last_ticks, 20u);

  ASSERT_TRUE(policy.allow("https://evil.example"));
  EXPECT_TRUE(policy.check("https://evil.example", 40).accepted);
  EXPECT_EQ(policy.refused().size(), 1u) << "an allowed origin leaves the refused list";
  EXPECT_FALSE(policy.allow("not an origin"));

  // A second policy on the same file stands in for a restart. Its allowed list is empty, so
  // whatever it accepts from outside must come from the file.
  OriginPolicy restarted({.allowed = {}, .allow_any = false, .saved_list = list});
  ASSERT_TRUE(restarted.load());
  EXPECT_TRUE(restarted.check("https://evil.example", 50).accepted) << "the allow-list survives a restart";
  EXPECT_FALSE(restarted.check("https://given.example", 50).accepted) << "--allow-origin is not saved";
}

// A browser reconnecting while the program starts may knock before the page
// server listens: once it does, that page is this computer's own, and it
// never was a refused site.
TEST(OriginPolicy, APagePortMakesItsPagesOwnAndForgetsTheirRefusals) {
  const auto names = own_machine_names();
  // Loopback names are own on every port and would be accepted before the page port is known, so
  // the test needs a name of another sort.
  const auto name = std::find_if(names.begin(), names.end(), [](const std::string& n) { return !is_loopback_host(n); });
  if (name == names.end()) GTEST_SKIP() << "this computer has no name but loopback";
  const std::string page = "http://" + *name + ":8080";
  OriginPolicy policy;
  EXPECT_FALSE(policy.check(page, 1).accepted);
  EXPECT_FALSE(policy.check("http://" + *name + ":3000", 2).accepted);
  EXPECT_FALSE(policy.check("http://192.0.2.250:8080", 3).accepted) << "another computer";

  policy.add_page_port(8080);
  EXPECT_TRUE(policy.check(page, 4).accepted);
  std::vector<std::string> refused;
  for (const auto& r : policy.refused()) refused.push_back(r.origin);
  // Name and port must both match for a refusal to be forgotten: the other computer on 8080 and
  // this one on 3000 stay, the latest first.
  EXPECT_EQ(refused, (std::vector<std::string>{"http://192.0.2.250:8080", "http://" + *name + ":3000"}));
}

TEST(OriginPolicy, AllowAnyOriginAcceptsEverythingAndTheRefusedListIsBounded) {
  OriginPolicy any({.allowed = {}, .allow_any = true, .saved_list = {}});
  EXPECT_TRUE(any.check("https://evil.example", 1).accepted);

  OriginPolicy policy;
  // A thousand different origins, each of which would be an entry of its own if the list had no
  // bound.
  for (int i = 0; i < 1000; ++i) policy.check("https://o" + std::to_string(i) + ".example", 1);
  EXPECT_EQ(policy.refused().size(), OriginPolicy::max_refused_kept);
  // The bound limits what is remembered, not what is refused: an origin is turned away whether or
  // not it has an entry.
  EXPECT_FALSE(policy.check("https://o999.example", 1).accepted);
}

// Who a client is follows from its handshake: no Origin is a native program,
// the window's own page (desktop scheme or the window port on loopback) is
// the window, any other page of this computer a page, an allowed site a site.
TEST(OriginPolicy, KindsOfTheClientsLetIn) {
  OriginPolicy policy({.allowed = {"https://given.example"}, .allow_any = false, .saved_list = {}});
  policy.add_window_port(21080);
  policy.add_page_port(8080);
  ASSERT_TRUE(policy.allow("https://saved.example"));
  struct Case {
    std::optional<std::string_view> origin;
    BusClientKind kind;
  };
  // The scheme counts for the window too: https on the window port is an ordinary page, although
  // the host is loopback. Port 5173 was never registered, yet its page is own by the loopback
  // rule.
  const Case cases[] = {
      {std::nullopt, BusClientKind::native},
      {"parvolo://localhost", BusClientKind::window},
      {"http://127.0.0.1:21080", BusClientKind::window},
      {"http://localhost:21080", BusClientKind::window},
      {"https://127.0.0.1:21080", BusClientKind::page},
      {"http://127.0.0.1:8080", BusClientKind::page},
      {"http://localhost:5173", BusClientKind::page},
      {"https://given.example", BusClientKind::site},
      {"https://saved.example", BusClientKind::site},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin.value_or("(none)")));
    const auto verdict = policy.check(c.origin, 1);
    EXPECT_TRUE(verdict.accepted);
    EXPECT_EQ(verdict.kind, c.kind);
  }
  // Letting everyone in does not blur who they are: a stranger is still a site and a loopback page
  // still a page.
  OriginPolicy any({.allowed = {}, .allow_any = true, .saved_list = {}});
  EXPECT_EQ(any.check("https://anyone.example", 1).kind, BusClientKind::site);
  EXPECT_EQ(any.check("http://localhost:3000", 1).kind, BusClientKind::page);
}

// The operator's saved origins are listed as revocable and go from the list
// and its file; the command line's stay for the run.
TEST(OriginPolicy, SavedOriginsAreRevocableGivenOnesAreNot) {
  test::TempDir dir;
  const auto list = dir.path() / allowed_origins_file_name;
  OriginPolicy policy(
      {.allowed = {"http://10.0.0.5:3000", "https://both.example"}, .allow_any = false, .saved_list = list});
  // both.example is now given at start and saved by the operator as well. It must be listed once,
  // as not saved, because revoking it could not keep it out during this run.
  for (const auto* o : {"https://results.example.org/", "https://both.example", "https://zeta.example"})
    ASSERT_TRUE(policy.allow(o));
  const auto listed = [&] {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& a : policy.allowed()) out.emplace_back(a.origin, a.saved);
    return out;
  };
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"http://10.0.0.5:3000", false},
                                                                 {"https://both.example", false},
                                                                 {"https://results.example.org", true},
                                                                 {"https://zeta.example", true}}));

  struct Case {
    const char* origin;
    // On success the canonical spelling of the revoked origin, otherwise the exact message for the
    // operator.
    std::expected<std::string, std::string> answer;
  };
  // The cases share one policy and their order matters: the fourth revokes results.example.org,
  // written with capitals, port and slash, so the fifth finds it gone.
  const Case cases[] = {
      {"no origin", std::unexpected("not a web origin: no origin")},
      {"https://never.example", std::unexpected("not an allowed origin: https://never.example")},
      {"http://10.0.0.5:3000",
       std::unexpected("allowed on the command line (--allow-origin), not revocable here: http://10.0.0.5:3000")},
      {"HTTPS://Results.Example.org:443/", "https://results.example.org"},
      {"https://results.example.org", std::unexpected("not an allowed origin: https://results.example.org")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(policy.revoke(c.origin), c.answer);
  }
  EXPECT_FALSE(policy.check("https://results.example.org", 1).accepted);
  EXPECT_TRUE(policy.check("https://zeta.example", 1).accepted);

  // Nothing is given at start here, so the two checks show what the file holds: the revoked origin
  // is out, and rewriting the file kept the other one.
  OriginPolicy restarted({.allowed = {}, .allow_any = false, .saved_list = list});
  ASSERT_TRUE(restarted.load());
  EXPECT_FALSE(restarted.check("https://results.example.org", 2).accepted) << "gone from the file too";
  EXPECT_TRUE(restarted.check("https://zeta.example", 2).accepted);
}

TEST(OriginPolicy, AFileThatIsNoListIsReported) {
  test::TempDir dir;
  const auto list = dir.path() / allowed_origins_file_name;
  // Valid JSON, but an object instead of a list: load must report it and not take it for an empty
  // list.
  ASSERT_TRUE(write_file_atomically(list, "{\"oops\":1}"));
  OriginPolicy policy({.allowed = {}, .allow_any = false, .saved_list = list});
  EXPECT_FALSE(policy.load());
}

}  // namespace
}  // namespace parvolo
