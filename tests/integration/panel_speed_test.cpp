// Panel writes at any rate the port takes: the standard rates and the others
// (1500, 250000 baud) on a real pseudo-terminal, read back through termios2;
// and, through the bridge with a stand-in driver that knows only some rates,
// a rate the port does not take is refused by name and nothing is written.
#include <optional>

#include <fmt/format.h>

#include "support/bridge_process.hpp"
#include "support/connector_fixture.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;
using test::PtyDevice;

class PanelSpeed : public test::ConnectorFixture {};

TEST_F(PanelSpeed, AnyRateIsSetAndReadBack) {
  struct Case {
    const char* name;
    unsigned baud;
    unsigned rate;                // what the port reports after the write
    std::optional<speed_t> code;  // what <termios.h> reads of it, for a standard rate
  };
  const Case cases[] = {
      {"1200", 1200, 1200, B1200},
      {"1500, a multiple of 300 the panel offers", 1500, 1500, std::nullopt},
      {"9600", 9600, 9600, B9600},
      {"19200", 19200, 19200, B19200},
      {"250000, DMX-like", 250000, 250000, std::nullopt},
      {"0 leaves the speed as it was", 0, 4800, B4800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyDevice panel;
    panel.set_speed(B4800);
    const nlohmann::json args = {{"portName", panel.path()}, {"baud", c.baud}, {"data", "P1"}};
    ASSERT_EQ(call("panel_write_frames", args.dump()), "ok:null");
    EXPECT_EQ(panel.read(2), (std::vector<std::uint8_t>{'P', '1'}));
    EXPECT_EQ(panel.rate(), c.rate);
    if (c.code) {
      EXPECT_EQ(panel.speed(), *c.code);
    }
  }
}

TEST(PanelSpeedRefused, ARateThePortDoesNotTakeIsNamedAndNothingIsWritten) {
  PtyDevice panel;
  const std::string rates = panel.path() + "=1200,2400,4800,9600,19200,38400,57600,115200";
  test::BridgeProcess bridge(test::fake_serial({panel.path()}, {{"PARVOLO_FAKE_RATES", rates}}));
  ASSERT_TRUE(bridge.running());
  struct Case {
    unsigned baud;
    const char* answer;  // {} stands for the port
    unsigned rate;
  };
  const Case cases[] = {
      {9600, "ok:null", 9600},
      {1210, "ok:null", 1200},  // within 2 %
      {1500, "error:baud rate 1500 not supported by {}: the port runs at 1200", 1200},
      {250000, "error:baud rate 250000 not supported by {}: the port runs at 115200", 115200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    const nlohmann::json args = {{"portName", panel.path()}, {"baud", c.baud}, {"data", "P1"}};
    const std::string answer = bridge.invoke("panel_write_frames", args);
    EXPECT_EQ(answer, fmt::format(fmt::runtime(c.answer), panel.path()));
    if (answer == "ok:null") {
      EXPECT_EQ(panel.read(2), (std::vector<std::uint8_t>{'P', '1'}));
    } else {
      EXPECT_TRUE(panel.read(1, 200ms).empty()) << "written although refused";
    }
    EXPECT_EQ(panel.rate(), c.rate);
  }
}

}  // namespace
}  // namespace parvolo
