// The bus over real sockets: relay, refused handshakes, trigger pulses, the
// recorder's entries, floods and oversize messages.
#include "core/bus/ws_server.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/listeners.hpp"
#include "core/platform/runtime.hpp"
#include "core/state/event_log_file.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

namespace parvolo {
namespace {

using test::eventually;

using namespace std::chrono_literals;
using test::WsClient;

// Compares raw text without parsing it, so it matches only when "type" is the first key and there
// is no spacing.
bool is_pulse(const std::string& t) { return t.starts_with(R"({"type":"pulse")"); }

// Runs the server and both listeners on one hub. The trigger task and the recorder each hold a
// subscription before a client connects, so the counts awaited below are two plus the number of
// open clients: 3 with one client, 4 with two.
class Bus : public ::testing::Test {
 protected:
  void SetUp() override {
    start_trigger_task(runtime_.executor(), hub_, shared_);
    start_event_recorder(runtime_.executor(), hub_, shared_);
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the result
    // carries the port actually bound.
    auto port = run_ws_server(runtime_.executor(), hub_, "127.0.0.1", 0);
    // A fatal failure here makes gtest skip the test body, so no test goes on with port_ still 0.
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
  }

  // Status line of a raw HTTP request to the bus port.
  std::string raw_status(const std::string& request) {
    // Never run: the connect, write and read below are all blocking calls.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::address_v4::loopback(), port_});
    boost::asio::write(s, boost::asio::buffer(request));
    boost::asio::streambuf buf;
    // May buffer more than the first line. getline then stops at the LF and drops it but keeps the
    // CR, which is why the expected status lines end in "\r".
    boost::asio::read_until(s, buf, "\r\n");
    std::istream in(&buf);
    std::string line;
    std::getline(in, line);
    return line;
  }

  // Declared first and so destroyed last: the folder is still there while the shared state and the
  // runtime are torn down.
  test::TempDir dir_;
  Runtime runtime_{2};
  std::shared_ptr<WsHub> hub_ = std::make_shared<WsHub>();
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");
  unsigned short port_ = 0;
};

TEST_F(Bus, EveryClientTextReachesEveryClientIncludingTheSender) {
  WsClient a(port_), b(port_);
  // A text reaches only those already subscribed, so both clients must be counted before the first
  // send.
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 4; }));
  // The second text shows that relaying does not depend on valid JSON, the third that multi-byte
  // characters come through unchanged.
  for (const std::string text : {R"({"type":"output","payload":{"rider":"A"}})", "not json at all", "é ü"}) {
    SCOPED_TRACE(text);
    a.send_text(text);
    EXPECT_EQ(a.receive(), text);
    EXPECT_EQ(b.receive(), text);
  }
}

TEST_F(Bus, NewClientSeesOnlyLaterTextsAndBinaryFramesReachNobody) {
  hub_->send("before");
  WsClient a(port_), b(port_);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 4; }));
  // Sent ahead of "after" on the same connection, so a relayed binary frame would be what the
  // first receive returns.
  a.send_binary("\x01\x02");
  a.send_text("after");
  EXPECT_EQ(b.receive(), "after");
  EXPECT_EQ(a.receive(), "after");
}

// A page that sees its connection open may be sent a text at once (the
// display pages' first output after a restart): it must get it.
TEST_F(Bus, TextSentAsSoonAsTheHandshakeIsDoneReachesTheNewClient) {
  // Repeated because a gap between handshake and subscription would lose a text only now and then.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    WsClient fresh(port_);
    const std::string text = "round " + std::to_string(round);
    // There is deliberately no wait on subscriber_count() here: the finished handshake alone must
    // be enough for the text to arrive.
    hub_->send(text);
    EXPECT_EQ(fresh.receive(std::chrono::seconds(2)), text);
  }
}

TEST_F(Bus, RefusesEverythingButTheUpgradeOnTheRootPath) {
  // Ends with the blank line that closes the header block, so it has to come last in a request.
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  // Each refusal has its own status: a valid upgrade on the wrong path gives 404, the right path
  // without an upgrade 400, version 12 instead of 13 gives 426. The last case must succeed: header
  // values match in any letter case, and "upgrade" may be one item of a comma-separated list.
  const Case cases[] = {
      {"plain GET on /", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r"},
      {"upgrade on another path", "GET /other HTTP/1.1\r\nHost: x\r\n" + upgrade, "HTTP/1.1 404 Not Found\r"},
      {"wrong version",
       "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 12\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 426 Upgrade Required\r"},
      {"upgrade in any letter case",
       "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, UPGRADE\r\nUpgrade: WebSocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "HTTP/1.1 101 Switching Protocols\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_status(c.request), c.status);
  }
}

TEST_F(Bus, TriggerRequestIsRelayedThenAnsweredWithACountedPulse) {
  WsClient a(port_), b(port_);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 4; }));
  // The node is a number here but comes back as the string "2" in the pulse.
  const std::string request = R"({"type":"cmd","payload":{"cmd":"trigger","node":2}})";
  // The same request twice: the count must carry over from the first answer, giving "1" and then
  // "2".
  for (const char* resends : {"1", "2"}) {
    a.send_text(request);
    for (auto* c : {&a, &b}) {
      // The request itself comes first, to its sender too, and the pulse after it. Reading both
      // texts on both clients leaves nothing queued for the next round.
      EXPECT_EQ(c->receive(), request);
      auto pulse = c->receive();
      ASSERT_TRUE(pulse);
      // The tick value depends on when the test runs, so only the text before and after it is
      // compared.
      EXPECT_TRUE(pulse->starts_with(R"({"type":"pulse","payload":{"timeTicks":)")) << *pulse;
      EXPECT_TRUE(pulse->ends_with(std::string(R"(,"node":"2","resends":")") + resends +
                                   R"(","batteryLevel":"5","RSSI":"95"}})"))
          << *pulse;
    }
  }
}

TEST_F(Bus, RecorderKeepsPulsesWithTheRiderOnCourseAndWritesTheirLines) {
  // A line of an earlier run: it stays, the new lines come after it.
  const std::string earlier = R"({"type":"Activation","payload":{"timeTicks":1,"kind":"end","competitionId":6}})";
  // The temporary stream closes at the end of the statement, so the line is on disk before a
  // client sends anything.
  std::ofstream(dir_.path() / "event_log.jsonl") << earlier << '\n';
  WsClient a(port_);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 3; }));
  // Sets the rider and competition that the next pulse is recorded with, and its "nodeActivated"
  // gives the Activation line of kind "start".
  a.send_text(
      R"({"type":"output","payload":{"rider":"Ann","horse":"Bolt","competitionId":7,"nodeActivated":"start"}})");
  a.send_text(R"({"type":"pulse","payload":{"timeTicks":45296789,"node":"A"}})");
  a.send_text(R"({"type":"pulse","payload":{"timeTicks":45296789,"node":"A"}})");  // a duplicate
  // Three texts make two entries, the activation and one pulse row; the repeated pulse adds none.
  ASSERT_TRUE(eventually([&] { return shared_->lock()->event_log.size() == 2; }));
  // An entry in memory does not mean its line is in the file yet, so wait for the writer before
  // reading.
  shared_->lock()->event_log_file->flushed().get();

  std::ifstream in(dir_.path() / "event_log.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], earlier);
  EXPECT_TRUE(lines[1].starts_with(R"({"type":"Activation","payload":{"timeTicks":)")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(R"(,"kind":"start","competitionId":7}})")) << lines[1];
  // 45296789 ms is 45296 s and 789 ms; 12 h take 43200 s, 34 min another 2040 s, and 56 s remain,
  // hence 12:34:56.789.
  EXPECT_EQ(lines[2], R"({"type":"PulseRow","payload":{"timeTicks":45296789,"time":"12:34:56.789","node":"A",)"
                      R"("rider":"Ann","horse":"Bolt","competitionId":7}})");
}

TEST_F(Bus, ListenersAndWritersSurviveAFlood) {
  WsClient flooder(port_), quiet(port_);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 4; }));
  // Far more than the ring holds, sent without reading anything back.
  for (int i = 0; i < 5000; ++i)
    flooder.send_text(R"({"type":"runningTime","payload":{"time":"x","ticks":)" + std::to_string(i) + "}}");
  flooder.send_text(R"({"type":"cmd","payload":{"cmd":"trigger","node":"flood-end"}})");
  // Skips the flood texts and the relayed request, which starts with type "cmd", until the answer
  // arrives.
  EXPECT_TRUE(quiet.receive_until(is_pulse, 20s)) << "the trigger task must still answer";

  // Both clients still receive new texts, however far behind they fell.
  flooder.send_text(R"({"type":"pulse","payload":{"timeTicks":1,"node":"late"}})");
  auto late = [](const std::string& t) { return t.find("\"late\"") != std::string::npos; };
  EXPECT_TRUE(quiet.receive_until(late, 20s));
  EXPECT_TRUE(flooder.receive_until(late, 20s));
  EXPECT_TRUE(eventually([&] {
    // Copies the log, so the lock is released before the entries are looked at.
    auto log = shared_->lock()->event_log;
    return !log.empty() && std::get<PulseRow>(log.back()).node == "late";
  })) << "the recorder must still record";
}

TEST_F(Bus, OversizeMessageClosesThatConnectionWith1009) {
  WsClient big(port_), other(port_);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 4; }));
  // One byte over the limit, the smallest message that must be refused.
  big.send_text(std::string(ws_max_message + 1, 'x'));
  // An empty result means no text came; reading also lets the client take in the close frame whose
  // code is checked next. 1009 is the WebSocket code for a message too big.
  EXPECT_FALSE(big.receive(5s));
  EXPECT_EQ(big.close_code(), 1009u);
  other.send_text("still here");
  EXPECT_EQ(other.receive(), "still here");
}

TEST_F(Bus, ClosedClientIsReleasedWithoutWaitingForABroadcast) {
  {
    WsClient a(port_);
    ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 3; }));
    a.close();
  }
  // Back to the two listeners although no text was sent, so the server has to notice the close by
  // itself.
  EXPECT_TRUE(eventually([&] { return hub_->subscriber_count() == 2; }));
}

TEST_F(Bus, SecondServerOnTheSamePortReportsTheBindFailure) {
  // The server started in SetUp still holds port_, so this bind has to fail.
  auto again = run_ws_server(runtime_.executor(), hub_, "127.0.0.1", port_);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("failed to bind to address")) << again.error();
}

}  // namespace
}  // namespace parvolo
