// The system's ports on POSIX, through libserialport.
#include "core/device/system_ports.hpp"

#include <filesystem>

#include <libserialport.h>

namespace parvolo {

// Lists ports and looks up USB identities through libserialport, copying each string out before
// the library's list or port is freed, and completes bare names with /dev. Failures give an empty
// list, nullopt or the name unchanged.
std::vector<PortInfo> system_ports() {
  std::vector<PortInfo> out;
  sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) return out;
  for (sp_port** p = list; *p != nullptr; ++p) {
    PortInfo info;
    info.name = sp_get_port_name(*p);
    info.usb = sp_get_port_transport(*p) == SP_TRANSPORT_USB;
    if (info.usb) {
      // The product string may be null, which std::string cannot be assigned from.
      if (const char* product = sp_get_port_usb_product(*p)) info.usb_product = product;
    }
    out.push_back(std::move(info));
  }
  sp_free_port_list(list);
  return out;
}

std::optional<UsbIdentity> usb_identity(const std::string& device) {
  sp_port* port = nullptr;
  if (sp_get_port_by_name(device.c_str(), &port) != SP_OK) return std::nullopt;
  std::optional<UsbIdentity> out;
  if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
    UsbIdentity id;
    (void)sp_get_port_usb_vid_pid(port, &id.vendor, &id.product);
    if (const char* serial = sp_get_port_usb_serial(port)) id.serial = serial;
    out = std::move(id);
  }
  sp_free_port(port);
  return out;
}

std::string resolve_port_path(std::string_view path) {
  // With /dev/ttyUSB0 present, "ttyUSB0" becomes "/dev/ttyUSB0"; a path containing a slash is
  // never looked up.
  if (path.empty() || path.find('/') != std::string_view::npos) return std::string(path);
  std::error_code ec;
  const std::filesystem::path under_dev = std::filesystem::path("/dev") / path;
  if (std::filesystem::exists(under_dev, ec)) return under_dev.string();
  return std::string(path);
}

}  // namespace parvolo
