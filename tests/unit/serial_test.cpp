// Serial helpers: port text reduction, hex dump, transmit echo, busy marks,
// labels and short names under /dev.
#include "core/device/serial.hpp"
#include "core/protocol/hex_dump.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Takes int so that tests can write plain literals; braces around std::uint8_t would reject
// non-constant ints. Each value is cut to its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// A COM name is tried first: the first "COM" in any case, followed by digits, comes back in upper
// case, so "cOm3 and COM4" gives "COM3". If no digit follows that first one, later ones are not
// tried. Otherwise a tty or cu name is cut out of the label, and failing that the trimmed text is
// returned whole.
TEST(SanitizePortArg, ReducesWhatTheWindowSends) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The bytes C2 A0 are a no-break space in UTF-8, which has to be trimmed like an ordinary blank.
  const Case cases[] = {
      {"  com7  ", "COM7"},
      {"COM", "COM"},
      {"COM x", "COM x"},
      {"USB (COM12) adapter", "COM12"},
      {"cOm3 and COM4", "COM3"},
      {"COMx COM5", "COMx COM5"},  // only the first COM counts
      {"/dev/tty.usbserial-A1 · USB", "/dev/tty.usbserial-A1"},
      {"cu.usbmodem1101", "cu.usbmodem1101"},
      {"/dev/cu.usbmodem1101 [BUSY]", "/dev/cu.usbmodem1101 [BUSY]"},
      {"ttyUSB0", "ttyUSB0"},
      {"port ttyACM0 · Arduino", "ttyACM0"},
      {"/dev/tty", "/dev/tty"},  // too short to qualify: the whole text
      {"tt", "tt"},
      {"/dev/pts/3", "/dev/pts/3"},
      // Stable names in the label never win over the port name before them.
      {"/dev/ttyUSB1 [BUSY] · FT232R (usb-FTDI_FT232R_B20K-if00-port0)", "/dev/ttyUSB1"},
      {"/dev/ttyUSB0 · T-Box (usb-FDS_T-Box_ttyX-if00)", "/dev/ttyUSB0"},
      {"\xC2\xA0/dev/ttyS0\xC2\xA0", "/dev/ttyS0"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_port_arg(c.in), c.out);
  }
}

TEST(HexDump, UpperCaseSingleSpaces) {
  EXPECT_EQ(hex_dump(bytes({0x10, 0x02, 0xAB})), "10 02 AB");
  // No bytes give no text, so the separator goes between bytes and never after the last.
  EXPECT_EQ(hex_dump(bytes({})), "");
  EXPECT_EQ(hex_dump(bytes({0x00, 0xFF})), "00 FF");
}

// Tab, CR and LF get visible symbols, 0x20 to 0x7E stand for themselves and the rest become dots.
// In the last row 7F, 1F, 0B and 0C give the four dots. A symbol takes several bytes in the UTF-8
// result, so the echo can be longer in bytes than the data.
TEST(TxEcho, OneCharacterPerByte) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* echo;
  };
  const Case cases[] = {
      {"empty", {}, "[TX] "},
      {"frame start, text, CR LF, latin-1", bytes({0x10, 0x02, 0x41, 0x0D, 0x0A, 0xE9}), "[TX] ..A\u240D\u240A."},
      {"tab and printable edges", bytes({0x09, 0x20, 0x7E, 0x7F, 0x1F, 0x0B, 0x0C}), "[TX] \u21E5 ~...."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tx_echo(c.data), c.echo);
  }
}

TEST(BusyMark, FromTheFourPhrasesInAnyCase) {
  EXPECT_TRUE(is_busy_error("Permission denied"));
  EXPECT_TRUE(is_busy_error("open failed: PERMISSION DENIED"));
  EXPECT_TRUE(is_busy_error("Access is denied."));
  EXPECT_TRUE(is_busy_error("Accesso negato"));
  EXPECT_TRUE(is_busy_error("acceso denegado"));
  // The word "busy" does not count; only the four phrases do.
  EXPECT_FALSE(is_busy_error("Device or resource busy"));
  EXPECT_FALSE(is_busy_error("No such file or directory"));
}

// The limits themselves are accepted. For 9600, 2 % is 192, so 9408 and 9792 pass while one baud
// further on either side fails. For 1, a difference of 1 is already the whole rate.
TEST(SpeedTaken, WithinTwoPercentOfTheRateAsked) {
  struct Case {
    unsigned wanted;
    unsigned actual;
    bool taken;
  };
  const Case cases[] = {
      {19200, 19200, true}, {1500, 1500, true},      {250000, 250000, true},
      {9600, 9792, true},   {9600, 9408, true},       // 2 % either way
      {9600, 9793, false},  {9600, 9407, false},      // just beyond
      {1500, 1200, false},  {250000, 115200, false},  // a driver's nearest rate, far off
      {1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted) + " -> " + std::to_string(c.actual));
    EXPECT_EQ(speed_taken(c.wanted, c.actual), c.taken);
  }
}

// The labels of the shared fixture: contracts_test. Here what no row shows.
TEST(PortLabel, UsbWithoutProductAndProductWithoutUsb) {
  EXPECT_EQ(port_label({"/dev/ttyUSB0", false, true, std::nullopt}), "/dev/ttyUSB0 · USB");
  // The product is shown for USB ports only, so this text must not appear, while the busy mark
  // does not depend on USB.
  EXPECT_EQ(port_label({"/dev/ttyS1", true, false, "ignored"}), "/dev/ttyS1 [BUSY]");
}

// "null" gains the prefix because /dev/null exists; a name with no such entry comes back
// unchanged.
TEST(ResolvePortPath, ShortNamesUnderDevWhenThere) {
  EXPECT_EQ(resolve_port_path("null"), "/dev/null");
  EXPECT_EQ(resolve_port_path("no-such-port-parvolo"), "no-such-port-parvolo");
  EXPECT_EQ(resolve_port_path("/dev/null"), "/dev/null");
  EXPECT_EQ(resolve_port_path("pts/0x"), "pts/0x");
  // An empty name has to stay empty, although "/dev/" with nothing added is an existing folder.
  EXPECT_EQ(resolve_port_path(""), "");
}

TEST(ListSerialPorts, AppendsTheExtraPaths) {
  const auto labels = list_serial_ports({"/dev/pts/77", "/tmp/tbox"});
  // The machine's own ports come first and their number varies, so the extras are checked from the
  // end. Without this stop, size() - 2 would wrap round on a shorter list.
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[labels.size() - 2], "/dev/pts/77");
  EXPECT_EQ(labels.back(), "/tmp/tbox");
}

}  // namespace
}  // namespace parvolo
