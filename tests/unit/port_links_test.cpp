// Stable port names: which link belongs to which device, and how it shows in
// the port label the window and the output panel read.
#include "core/device/port_links.hpp"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/device/serial.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// A fake /dev with two device files and a /dev/serial beside it.
class FakeDev : public ::testing::Test {
 public:
  // Declared first because dev_ and links_ are initialised from it, in declaration order. It is
  // also destroyed last.
  test::TempDir dir_;
  fs::path dev_ = dir_.path() / "dev";
  fs::path links_ = dev_ / "serial";

  void SetUp() override {
    fs::create_directories(links_);
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyS0"}) std::ofstream(dev_ / name) << name;
  }

  // As udev makes them: relative, two folders up.
  void link(const char* kind, const char* name, const char* device) {
    fs::create_directories(links_ / kind);
    // The target is read from the link's own folder, so from serial/by-id the two steps up reach
    // dev_. The target need not exist, which the dangling case relies on, but a name already in
    // use throws.
    fs::create_symlink(fs::path("../..") / device, links_ / kind / name);
  }

  // Runs the whole path from link folder to label: find the links for the full device path, choose
  // the one to show, build the label. The temporary folder's prefix is then cut so the expected
  // text can be fixed. With dev_ as "/tmp/x/dev", 10 characters, substr drops 11, the slash
  // included.
  std::string label_of(const char* device, bool usb, std::optional<std::string> product) {
    PortInfo port{(dev_ / device).string(), false, usb, std::move(product)};
    port.link = shown_link(find_port_links(links_, port.name));
    return port_label(port).substr(dev_.string().size() + 1);
  }
};

TEST_F(FakeDev, LabelsNameTheStableLink) {
  struct Case {
    const char* name;
    std::function<void(FakeDev&)> arrange;
    const char* device;
    std::optional<std::string> product;
    const char* label;
  };
  const Case cases[] = {
      {"by-id link", [](FakeDev& f) { f.link("by-id", "usb-FDS_T-Box_1234-if00", "ttyUSB0"); }, "ttyUSB0", "T-Box",
       "ttyUSB0 · T-Box (usb-FDS_T-Box_1234-if00)"},
      {"by-id preferred over by-path",
       [](FakeDev& f) {
         // The by-path link is made first, so taking whichever link was created first would fail
         // this row.
         f.link("by-path", "pci-0000:00:14.0-usb-0:2:1.0", "ttyUSB0");
         f.link("by-id", "usb-FDS_T-Box_1234-if00", "ttyUSB0");
       },
       "ttyUSB0", "T-Box", "ttyUSB0 · T-Box (usb-FDS_T-Box_1234-if00)"},
      {"by-path alone", [](FakeDev& f) { f.link("by-path", "pci-0000:00:14.0-usb-0:2:1.0", "ttyUSB0"); }, "ttyUSB0",
       std::nullopt, "ttyUSB0 · USB (pci-0000:00:14.0-usb-0:2:1.0)"},
      {"no link folders at all", [](FakeDev&) {}, "ttyUSB0", "T-Box", "ttyUSB0 · T-Box"},
      {"links to other devices only", [](FakeDev& f) { f.link("by-id", "usb-Other_1", "ttyUSB1"); }, "ttyUSB0", "T-Box",
       "ttyUSB0 · T-Box"},
      {"a dangling link is skipped",
       [](FakeDev& f) {
         // SetUp makes no ttyUSB7, so this link resolves to nothing. The search has to pass over
         // it without an error and still find the second link.
         f.link("by-id", "usb-Gone_9", "ttyUSB7");
         f.link("by-id", "usb-Here_1", "ttyUSB0");
       },
       "ttyUSB0", "T-Box", "ttyUSB0 · T-Box (usb-Here_1)"},
      {"a port that is not USB", [](FakeDev& f) { f.link("by-path", "platform-serial8250:0", "ttyS0"); }, "ttyS0",
       std::nullopt, "ttyS0 (platform-serial8250:0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows reuse link names, and create_symlink would throw on the second usb-FDS_T-Box_1234-if00.
    // A by-id link left behind would also hide the by-path one in the "by-path alone" row. The
    // device files lie outside links_ and stay.
    fs::remove_all(links_);
    fs::create_directories(links_);
    c.arrange(*this);
    EXPECT_EQ(label_of(c.device, std::string(c.device).starts_with("ttyUSB"), c.product), c.label);
  }
}

// Two adapters of the same make: only their serial numbers tell them apart.
TEST_F(FakeDev, TwoAdaptersOfOneMakeAreToldApart) {
  // Both links exist during both lookups, so each label shows that the match is made on the link's
  // target.
  link("by-id", "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "ttyUSB0");
  link("by-id", "usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0", "ttyUSB1");
  EXPECT_EQ(label_of("ttyUSB0", true, "FT232R USB UART"),
            "ttyUSB0 · FT232R USB UART (usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0)");
  EXPECT_EQ(label_of("ttyUSB1", true, "FT232R USB UART"),
            "ttyUSB1 · FT232R USB UART (usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0)");
}

// Real device files, which std::filesystem::equivalent refuses to compare.
TEST_F(FakeDev, FindsLinksToDeviceFiles) {
  fs::create_directories(links_ / "by-id");
  fs::create_symlink("/dev/null", links_ / "by-id" / "usb-Null_0");
  EXPECT_EQ(find_port_links(links_, "/dev/null").by_id, links_ / "by-id" / "usb-Null_0");
  // /dev/zero is a character device too, so being the same kind of file is not enough for a match.
  EXPECT_EQ(find_port_links(links_, "/dev/zero").by_id, std::nullopt);
}

TEST_F(FakeDev, LinkTargetFollowsAMovedLink) {
  link("by-id", "usb-FDS_T-Box_1234", "ttyUSB0");
  const auto link_path = links_ / "by-id" / "usb-FDS_T-Box_1234";
  // The expected path is made canonical as well, since the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(link_target(link_path), fs::canonical(dev_ / "ttyUSB0"));
  // Removes the link and not ttyUSB0. The name must be free before link() can use it again.
  fs::remove(link_path);
  EXPECT_EQ(link_target(link_path), std::nullopt);
  link("by-id", "usb-FDS_T-Box_1234", "ttyUSB1");
  EXPECT_EQ(link_target(link_path), fs::canonical(dev_ / "ttyUSB1"));
  EXPECT_EQ(find_port_links(links_, dev_ / "ttyUSB1").by_id, link_path);
  // ttyUSB0 still exists but nothing points to it now, so a result remembered from before the move
  // would fail here.
  EXPECT_EQ(find_port_links(links_, dev_ / "ttyUSB0").by_id, std::nullopt);
}

}  // namespace
}  // namespace parvolo
