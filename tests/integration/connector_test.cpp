// The connector against a real pseudo-terminal: answers of start and stop,
// runningTime, FDS events and text lines to pulses, read requests with the
// 400 ms rule, the port commands, stop, and device loss and recovery.
#include "core/device/connector.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "core/device/serial.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/hex_dump.hpp"
#include "support/connector_fixture.hpp"
#include "support/log_capture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

std::vector<std::uint8_t> event_frame(std::uint8_t ch, std::uint8_t in, std::uint32_t secs = 45'296) {
  TimingEvent e;
  e.secs = secs;
  e.day = 9000;
  e.ms = 7;
  e.ch = ch;
  e.in = in;
  e.seq = 0x0102;
  e.bib = 77;
  e.rssi = -60;
  e.status = 0x1A;
  return build_frame(0, 0, encode_timing_event(e));
}

std::vector<std::uint8_t> read_request(std::uint8_t k) {
  const auto f = read_request_frame(k);
  return {f.begin(), f.end()};
}

std::string pulse_text(std::uint8_t ch, std::uint8_t in, const char* node, const char* resends) {
  TimingEvent e;
  e.secs = 45'296;
  e.day = 9000;
  e.ms = 7;
  return fmt::format(
      R"({{"type":"pulse","payload":{{"timeTicks":{},"node":"{}","resends":"{}","batteryLevel":"5","RSSI":"79","channel":{},"input":{}}}}})",
      event_time_ms(e), node, resends, ch, in);
}

class Connector : public test::ConnectorFixture {};

TEST_F(Connector, StartAndStopAnswers) {
  PtyDevice device;
  EXPECT_EQ(start("   "), "error:Aucun port série sélectionné");
  EXPECT_EQ(start("/nonexistent/ttyX"), "error:Serial open error on /nonexistent/ttyX: No such file or directory");
  EXPECT_FALSE(managed_.shared->lock()->connector_running);
  EXPECT_EQ(call("start_connector", R"({"port":3})"),
            "error:invalid args `port` for command `start_connector`: invalid type: integer `3`, expected a string");

  EXPECT_EQ(start(device.path()), "ok:null");
  EXPECT_TRUE(device.wait_host(true));
  EXPECT_EQ(start(device.path()), "error:Connector déjà en cours d'exécution");
  EXPECT_TRUE(device.host_open());  // the running connector is left alone

  EXPECT_EQ(call("stop_connector"), "ok:null");
  EXPECT_EQ(call("stop_connector"), "ok:null");
  EXPECT_FALSE(managed_.shared->lock()->connector_running);
}

TEST_F(Connector, DtrOnAPseudoTerminalIsAWarningOnly) {
  PtyDevice device;
  EXPECT_EQ(start(device.path(), R"("dtrOnConnect":true,)"), "ok:null");
  EXPECT_EQ(call("serial_set_signal", R"({"dtr":false})"), "error:Inappropriate ioctl for device");
  EXPECT_EQ(
      call("serial_set_signal", R"({"dtr":"no"})"),
      "error:invalid args `dtr` for command `serial_set_signal`: invalid type: string \"no\", expected a boolean");
}

TEST_F(Connector, RunningTimeEveryTenMilliseconds) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  const std::regex shape(
      R"re(\{"type":"runningTime","payload":\{"time":"(\d\d:\d\d:\d\d\.\d\d\d)","ticks":(\d+)\}\})re");
  std::vector<std::uint64_t> ticks;
  while (ticks.size() < 100) {
    const auto text = next_text();
    ASSERT_TRUE(text);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*text, m, shape)) << *text;
    const std::uint64_t t = std::stoull(m[2]);
    EXPECT_EQ(m[1], time_text(t));
    if (!ticks.empty()) {
      EXPECT_GE(t, ticks.back());
    }
    ticks.push_back(t);
  }
  const std::uint64_t now = local_clock_ms();
  EXPECT_LE(ticks.back(), now);
  EXPECT_GT(ticks.back() + 2000, now);
  // Catch-up may bunch ticks, but a hundred of them span about a second.
  const auto span = ticks.back() - ticks.front();
  EXPECT_GE(span, 700u);
  EXPECT_LE(span, 1300u);
}

TEST_F(Connector, FdsEventsBecomePulsesWithMappingCountersAndReadRequests) {
  PtyDevice device;
  ASSERT_EQ(call("set_mapping", R"({"entries":[{"source":"3","mapped":"B"},{"source":"7","mapped":"X"}]})"), "ok:null");
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));

  // Two events from channel 3 in one chunk: two pulses, one read request.
  auto two = event_frame(3, 2);
  const auto again = event_frame(3, 2);
  two.insert(two.end(), again.begin(), again.end());
  device.write(two);
  const auto shown = next_event_json();
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["payload"]["ascii"],
            "[FRAME RX] [FDS] id=129 • day=9000 • 12:34:56.007 • src=3 (in=2, ch=3) • rssi=-60 • seq=0x0102 • bib=77");
  EXPECT_EQ((*shown)["payload"]["hex"], hex_dump(event_frame(3, 2)));
  EXPECT_EQ((*shown)["payload"]["len"], event_frame(3, 2).size());
  EXPECT_EQ(next_event(), pulse_text(3, 2, "B", "1"));
  ASSERT_TRUE(next_event());  // the second frame's serial message
  EXPECT_EQ(next_event(), pulse_text(3, 2, "B", "2"));
  EXPECT_EQ(device.read(12), read_request(2));
  // The second event's request waits 400 ms: nothing more comes.
  EXPECT_TRUE(device.read(1, 100ms).empty());

  // 400 ms after the first request, channel 3 asks again.
  const auto first_request = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(first_request + 420ms);
  device.write(event_frame(3, 1));
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(3, 1, "B", "3"));
  EXPECT_EQ(device.read(12), read_request(2));

  // Channel 7: mapped, counted nowhere, no request. Channel 6: request index 5.
  device.write(event_frame(7, 9));
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(7, 9, "X", "1"));
  EXPECT_FALSE(device.has_input());
  device.write(event_frame(6, 1));
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(6, 1, "6", "1"));
  EXPECT_EQ(device.read(12), read_request(5));
}

TEST_F(Connector, TextLinesInvalidFramesAndOrderWithinAChunk) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));

  // A line, then a frame, in one write: the line's messages come first.
  std::string chunk = " 0001 C2  12:00:01.2345 00\r";
  const auto frame = event_frame(1, 1);
  chunk.append(frame.begin(), frame.end());
  const std::uint64_t before = local_clock_ms();
  device.write(chunk);
  auto line = next_event_json();
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["payload"]["ascii"], " 0001 C2  12:00:01.2345 00");
  const auto line_pulse = next_event_json();
  ASSERT_TRUE(line_pulse);
  EXPECT_EQ((*line_pulse)["type"], "pulse");
  EXPECT_EQ((*line_pulse)["payload"]["node"], "4");
  EXPECT_EQ((*line_pulse)["payload"]["channel"], 2);
  EXPECT_FALSE((*line_pulse)["payload"].contains("input"));
  EXPECT_GE((*line_pulse)["payload"]["timeTicks"].get<std::uint64_t>(), before);
  const auto frame_shown = next_event_json();
  ASSERT_TRUE(frame_shown);
  EXPECT_EQ((*frame_shown)["payload"]["hex"], hex_dump(frame));
  const auto frame_pulse = next_event_json();
  ASSERT_TRUE(frame_pulse);
  EXPECT_EQ((*frame_pulse)["payload"]["input"], 1);

  // A frame whose check fails, and a lone ParamResp id.
  device.write(std::string("\x10\x02\x00\x00\x41\x10\x03\x41\x42", 9));
  EXPECT_EQ(
      next_event(),
      R"({"type":"serial","payload":{"len":9,"ascii":"[FRAME RX] LRC INVALID","hex":"10 02 00 00 41 10 03 41 42"}})");
  device.write(build_frame(0, 0, std::vector<std::uint8_t>{0x04}));
  EXPECT_EQ(
      next_event(),
      R"js({"type":"serial","payload":{"len":9,"ascii":"[FRAME RX] [FDS] ParamResp (no parameter id)","hex":"10 02 00 00 04 10 03 04 04"}})js");
  // The reader goes on. Frame bytes never reach the line path: the first
  // line after the frames is whole.
  device.write(std::string("\rTN 0003 5 12:00:00.000\r\n"));
  EXPECT_EQ((*next_event_json())["payload"]["ascii"], "TN 0003 5 12:00:00.000");
  const auto after = next_event_json();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["payload"]["node"], "5");
}

TEST_F(Connector, SerialWriteBytesReachesTheDeviceAndIsEchoed) {
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[1]})"), "error:serial port not open");
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[256]})"),
            "error:invalid args `data` for command `serial_write_bytes`: invalid value: integer `256`, expected u8");
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  drain();
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[16,2,65,13,10,233]})"), "ok:null");
  EXPECT_EQ(device.read(6), (std::vector<std::uint8_t>{0x10, 0x02, 0x41, 0x0D, 0x0A, 0xE9}));
  EXPECT_EQ(next_event(), R"({"type":"serial","payload":{"len":6,"ascii":"[TX] ..A␍␊.","hex":"10 02 41 0D 0A E9"}})");
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[]})"), "ok:null");
  EXPECT_EQ(next_event(), R"({"type":"serial","payload":{"len":0,"ascii":"[TX] ","hex":""}})");
}

// A device that stops reading: writes give up after their timeout instead of
// blocking, a failed read request still lets the pulse through, and does not
// count: the channel's next event asks again.
TEST_F(Connector, AStalledDeviceTimesWritesOutAndPulsesStillPass) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));
  const nlohmann::json fill = {{"data", std::vector<int>(64 * 1024, 0x41)}};
  EXPECT_EQ(call("serial_write_bytes", fill.dump()), "error:Connection timed out");
  // The kernel moves what was written into the device's read buffer a little
  // later (later still on a busy machine), which makes room again; once that
  // buffer is full nothing moves, and a second fill leaves no room at all.
  ASSERT_TRUE(test::eventually([&] { return device.unread() >= 4095; })) << device.unread();
  EXPECT_EQ(call("serial_write_bytes", fill.dump()), "error:Connection timed out");
  drain();
  test::LogCapture log;
  device.write(event_frame(2, 1));
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(2, 1, "2", "1"));
  const auto request_failed = [&log] {
    const auto messages = log.messages("parvolo");
    return std::ranges::any_of(messages,
                               [](const std::string& m) { return m.starts_with("READ_PARAM(0x10) write error"); });
  };
  ASSERT_TRUE(test::eventually(request_failed));

  // Once the device reads again, so does everything else.
  while (!device.read(4096, 100ms).empty()) {
  }
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[66]})"), "ok:null");
  EXPECT_EQ(device.read(1), std::vector<std::uint8_t>{66});
  drain();
  device.write(event_frame(2, 2));
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(2, 2, "2", "2"));
  EXPECT_EQ(device.read(12), read_request(1));
}

TEST_F(Connector, StopClosesBothHandlesAndNothingMoreIsSent) {
  PtyDevice device;
  ASSERT_EQ(start(device.path()), "ok:null");
  ASSERT_TRUE(device.wait_host(true));
  device.write(std::string("C1\r"));
  ASSERT_TRUE(next_event());
  ASSERT_EQ((*next_event_json())["payload"]["resends"], "1");
  ASSERT_EQ(call("stop_connector"), "ok:null");
  drain();
  EXPECT_TRUE(device.wait_host(false));  // reader's handle and the held copy both closed
  // Unlike a real port, a pseudo-terminal keeps what is written while no one
  // holds it: the next run reads this line.
  device.write(std::string("C1\r"));
  EXPECT_EQ(next_text(150ms), std::nullopt);
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[1]})"), "error:serial port not open");

  // A new start: counters from 1 again and a single ticker.
  ASSERT_EQ(start(device.path()), "ok:null");
  std::vector<std::uint64_t> ticks;
  std::vector<nlohmann::json> pulses;
  while (ticks.size() < 60) {
    const auto text = next_text();
    ASSERT_TRUE(text);
    const auto j = nlohmann::json::parse(*text);
    if (j["type"] == "runningTime") ticks.push_back(j["payload"]["ticks"]);
    if (j["type"] == "pulse") pulses.push_back(j["payload"]);
  }
  EXPECT_GE(ticks.back() - ticks.front(), 400u);  // two tickers would pack 60 ticks in ~300 ms
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0]["resends"], "1");
}

TEST_F(Connector, ShortNamesAreOpenedUnderDev) {
  PtyDevice device;
  const std::string short_name = device.path().substr(std::string("/dev/").size());  // "pts/N"
  ASSERT_EQ(short_name.find("pts/"), 0u);
  // A name with a directory part is taken as given (relative): it does not exist here.
  EXPECT_EQ(start(short_name), "error:Serial open error on " + short_name + ": No such file or directory");
  PtyDevice other;
  std::filesystem::path link = std::filesystem::path("/dev") / ("parvolo-test-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::create_symlink(other.path(), link, ec);
  if (ec) GTEST_SKIP() << "cannot create a link under /dev: " << ec.message();
  EXPECT_EQ(start(link.filename().string()), "ok:null");
  EXPECT_TRUE(other.wait_host(true));
  std::filesystem::remove(link, ec);
}

TEST_F(Connector, PanelWriteFramesOpensWritesAndCloses) {
  PtyDevice panel;
  const auto args = nlohmann::json{{"portName", panel.path()}, {"baud", 9600}, {"data", "A\u00e9"}};
  EXPECT_EQ(call("panel_write_frames", args.dump()), "ok:null");
  EXPECT_EQ(panel.read(3), (std::vector<std::uint8_t>{0x41, 0xC3, 0xA9}));
  EXPECT_TRUE(panel.wait_host(false));
  EXPECT_EQ(call("panel_write_frames", R"({"portName":"/nonexistent/p","baud":9600,"data":"x"})"),
            "error:No such file or directory");
  EXPECT_EQ(call("panel_write_frames", R"({"portName":"/dev/null","baud":9600,"data":[1]})"),
            "error:invalid args `data` for command `panel_write_frames`: invalid type: sequence, expected a string");
}

TEST_F(Connector, ListsTheExtraPaths) {
  app_->also_list = {"/tmp/tbox-a"};
  const auto answer = call("list_serial_ports");
  ASSERT_EQ(answer.rfind("ok:[", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("/tmp/tbox-a"])"), std::string::npos) << answer;
}

// The device is pulled and comes back under the same stable name (a by-id
// link that a new pseudo-terminal takes over).
TEST_F(Connector, RecoversFromDeviceLoss) {
  const auto link = use_by_id() / "usb-FDS_T-Box_77-if00";
  auto device = std::make_unique<PtyDevice>();
  std::filesystem::create_symlink(device->path(), link);
  ASSERT_EQ(start(link.string()), "ok:null");
  ASSERT_TRUE(device->wait_host(true));
  device->write(std::string("C1\r"));
  ASSERT_TRUE(next_event());
  ASSERT_TRUE(next_event());  // pulse, resends 1

  // Half a frame, then the cable is pulled.
  const auto frame = event_frame(3, 1);
  device->write(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 7));
  device->unplug();
  ASSERT_TRUE(wait_state("reconnecting"));
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[1]})"), "error:serial port not open");
  EXPECT_TRUE(managed_.shared->lock()->connector_running);

  auto back = std::make_unique<PtyDevice>();
  test::point_link(link, back->path());
  ASSERT_TRUE(back->wait_host(true, 10s));
  drain();

  // Same counters and mapping; the cut frame does not swallow the next one.
  back->write(std::string("C1\r"));
  back->write(event_frame(3, 1));
  ASSERT_TRUE(next_event());
  auto pulse = next_event_json();
  ASSERT_TRUE(pulse);
  EXPECT_EQ((*pulse)["payload"]["resends"], "2");
  ASSERT_TRUE(next_event());
  EXPECT_EQ(next_event(), pulse_text(3, 1, "3", "3"));  // C1 counts on slot 3 too
  EXPECT_EQ(back->read(12), read_request(2));

  // The held port is the new one again.
  EXPECT_EQ(call("serial_write_bytes", R"({"data":[7]})"), "ok:null");
  EXPECT_EQ(back->read(1), std::vector<std::uint8_t>{7});

  // Stopping during an outage ends the retries.
  back->unplug();
  ASSERT_TRUE(wait_state("reconnecting"));
  EXPECT_EQ(call("stop_connector"), "ok:null");
  auto late = std::make_unique<PtyDevice>();
  test::point_link(link, late->path());
  EXPECT_FALSE(late->wait_host(true, 1200ms));  // more than two 500 ms rounds
}

// device_health through a run: a failed start, a quiet port, bytes,
// the cable pulled and back, a stop.
TEST_F(Connector, HealthFollowsTheDevice) {
  // Polls until `want` holds or the deadline passes; the last answer either way.
  const auto wait_health = [&](auto want, std::chrono::milliseconds timeout = 10s) {
    auto s = health();
    test::eventually([&] { return want(s = health()); }, timeout);
    return s;
  };

  EXPECT_EQ(health(), nlohmann::json::parse(R"({"state":"stopped","path":null,"cameBackAs":null,
      "lastBytesMsAgo":null,"openMsAgo":null,"frames":0,"pulses":0,"lastError":null,"cells":[]})"));

  ASSERT_NE(start("/nonexistent/ttyX").find("error:"), std::string::npos);
  auto s = health();
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_EQ(s["path"], "/nonexistent/ttyX");
  EXPECT_EQ(s["lastError"], "Serial open error on /nonexistent/ttyX: No such file or directory");
  EXPECT_TRUE(s["openMsAgo"].is_null());

  const auto link = use_by_id() / "usb-FDS_T-Box_77-if00";
  auto device = std::make_unique<PtyDevice>();
  std::filesystem::create_symlink(device->path(), link);
  ASSERT_EQ(start(link.string()), "ok:null");
  s = health();
  EXPECT_EQ(s["state"], "connected");
  EXPECT_EQ(s["path"], link.string());
  EXPECT_TRUE(s["lastError"].is_null()) << "a new run starts clean";
  EXPECT_TRUE(s["lastBytesMsAgo"].is_null()) << "nothing received yet";
  EXPECT_GE(s["openMsAgo"].get<long long>(), 0);

  // A line with a pulse, a status line without one, a timing event.
  device->write(std::string("C1\rHELLO\r"));
  device->write(event_frame(3, 1));
  s = wait_health([](const nlohmann::json& j) { return j["frames"] == 3; });
  EXPECT_EQ(s["frames"], 3);
  EXPECT_EQ(s["pulses"], 2);
  ASSERT_TRUE(s["lastBytesMsAgo"].is_number());
  EXPECT_GE(s["lastBytesMsAgo"].get<long long>(), 0);
  // The timing event's cell: status 0x1A, signal -60.
  const auto cells_without_age = [](nlohmann::json j) {
    for (auto& cell : j["cells"]) {
      EXPECT_GE(cell["msAgo"].get<long long>(), 0);
      cell.erase("msAgo");
    }
    return j["cells"];
  };
  const auto cell3 = nlohmann::json::parse(R"([{"channel":3,"level":10,"usbPower":true,"charging":false,"rssi":-60}])");
  EXPECT_EQ(cells_without_age(s), cell3);

  device->unplug();
  s = wait_health([](const nlohmann::json& j) { return j["state"] == "reconnecting"; });
  EXPECT_EQ(s["state"], "reconnecting");
  EXPECT_TRUE(s["lastError"].is_string());
  EXPECT_TRUE(s["openMsAgo"].is_null());
  EXPECT_EQ(s["frames"], 3) << "counts hold over an outage";
  EXPECT_EQ(cells_without_age(s), cell3) << "so do the cells";
  // The loss is an outage until the device is back: cause, end, detail.
  const auto outages = [&] {
    std::vector<std::tuple<std::string, bool, std::string>> out;
    for (const auto& o : nlohmann::json::parse(call("outage_history").substr(3)))
      out.emplace_back(o["cause"], o["endMs"].is_null(), o["detail"]);
    return out;
  };
  const auto open_loss = std::tuple<std::string, bool, std::string>{"device", true, s["lastError"]};
  EXPECT_EQ(outages(), decltype(outages()){open_loss});

  auto back = std::make_unique<PtyDevice>();
  test::point_link(link, back->path());
  s = wait_health([](const nlohmann::json& j) { return j["state"] == "connected"; });
  EXPECT_EQ(s["state"], "connected");
  EXPECT_TRUE(s["openMsAgo"].is_number());
  EXPECT_EQ(cells_without_age(s), cell3);
  const auto ended_loss = std::tuple<std::string, bool, std::string>{"device", false, std::get<2>(open_loss)};
  EXPECT_EQ(outages(), decltype(outages()){ended_loss}) << "back: the outage ended";

  EXPECT_EQ(call("stop_connector"), "ok:null");
  s = health();
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_TRUE(s["path"].is_null());
  EXPECT_TRUE(s["lastError"].is_null()) << "a stop on purpose is no error";
  EXPECT_EQ(s["cells"], nlohmann::json::array());

  // A new run knows no cell until one speaks.
  ASSERT_EQ(start(link.string()), "ok:null");
  EXPECT_EQ(health()["cells"], nlohmann::json::array());
  EXPECT_EQ(call("stop_connector"), "ok:null");
}

}  // namespace
}  // namespace parvolo
