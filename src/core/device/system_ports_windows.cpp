// The system's ports on Windows: the devices of the Ports class and of the
// COM port interface through SetupAPI, with their friendly names and USB
// adapters, then the ports that only the registry's SERIALCOMM map names (a
// driver outside both; Wine, which lists its ports there alone).
#include "core/device/system_ports.hpp"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string_view>
#include <utility>

// Asio's headers (through com_ports.hpp) bring <winsock2.h> before <windows.h>.
#include "core/device/com_ports.hpp"
#include "core/platform/wide_text.hpp"
#include "core/protocol/ascii.hpp"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <windows.h>

namespace parvolo {
namespace {

// The Ports device class (devguid.h) and the COM port interface (ntddser.h,
// a driver's header).
constexpr GUID ports_class = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID com_port_interface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// How far up from a port's device its USB adapter is looked for: an
// interface of a composite device, or a vendor's bus driver (FTDIBUS), sits
// between them.
constexpr int usb_levels = 4;

// Registry strings may or may not end in NULs.
std::string utf8_until_nul(const std::wstring& text) {
  return utf8_text(std::wstring_view(text.data(), ::wcsnlen(text.data(), text.size())));
}

std::optional<std::string> registry_text(HKEY key, const wchar_t* value) {
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return utf8_until_nul(text);
}

std::optional<std::string> property_text(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  (void)::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                           static_cast<DWORD>(text.size() * sizeof(wchar_t)), nullptr) ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return utf8_until_nul(text);
}

// "COM7", from the device's own registry key.
std::optional<std::string> port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return std::nullopt;
  auto name = registry_text(key, L"PortName");
  ::RegCloseKey(key);
  return name;
}

std::string instance_id(DEVINST device) {
  ULONG size = 0;
  if (::CM_Get_Device_ID_Size(&size, device, 0) != CR_SUCCESS) return {};
  std::wstring id(size + 1, L'\0');
  if (::CM_Get_Device_IDW(device, id.data(), size + 1, 0) != CR_SUCCESS) return {};
  return utf8_until_nul(id);
}

// The first whole USB device from the port's own device up; short of one,
// what the USB function nearest to it tells.
std::optional<UsbIdentity> usb_adapter(DEVINST device) {
  std::optional<UsbIdentity> seen;
  for (int level = 0; level < usb_levels; ++level) {
    const auto usb = usb_instance(instance_id(device));
    if (!usb) return seen;
    if (usb->whole_device) return usb->identity;
    if (!seen) seen = usb->identity;
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) return seen;
    device = parent;
  }
  return seen;
}

struct PortDevice {
  std::string name;
  std::string description;
  std::optional<UsbIdentity> usb;
};

std::vector<PortDevice> port_devices() {
  std::vector<PortDevice> out;
  const std::pair<const GUID*, DWORD> sets[] = {
      {&ports_class, DIGCF_PRESENT},
      {&com_port_interface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE},
  };
  for (const auto& [guid, flags] : sets) {
    const HDEVINFO set = ::SetupDiGetClassDevsW(guid, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE) continue;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      const auto raw_name = port_name(set, device);
      // The Ports class holds the printer ports too.
      if (!raw_name || raw_name->empty() || ascii_istarts_with(*raw_name, "LPT")) continue;
      PortDevice port{windows_port_name(*raw_name), {}, std::nullopt};
      if (std::ranges::any_of(out, [&](const PortDevice& p) { return p.name == port.name; })) continue;
      auto shown = property_text(set, device, SPDRP_FRIENDLYNAME);
      if (!shown) shown = property_text(set, device, SPDRP_DEVICEDESC);
      if (shown) port.description = port_description(*shown, port.name);
      port.usb = usb_adapter(device.DevInst);
      out.push_back(std::move(port));
    }
    ::SetupDiDestroyDeviceInfoList(set);
  }
  return out;
}

// The port names of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, one value a port.
std::vector<std::string> serialcomm_names() {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return out;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t value_name[256];
    DWORD name_size = std::size(value_name);
    std::wstring data(256, L'\0');
    DWORD data_size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG read = ::RegEnumValueW(key, i, value_name, &name_size, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &data_size);
    if (read == ERROR_NO_MORE_ITEMS) break;
    if (read != ERROR_SUCCESS || type != REG_SZ) continue;
    data.resize(data_size / sizeof(wchar_t));
    if (auto name = utf8_until_nul(data); !name.empty()) out.push_back(windows_port_name(name));
  }
  ::RegCloseKey(key);
  return out;
}

}  // namespace

std::vector<PortInfo> system_ports() {
  std::vector<PortInfo> out;
  for (auto& device : port_devices()) {
    PortInfo info;
    info.name = std::move(device.name);
    info.usb = device.usb.has_value();
    if (info.usb && !device.description.empty()) info.usb_product = std::move(device.description);
    out.push_back(std::move(info));
  }
  for (auto& name : serialcomm_names()) {
    if (std::ranges::any_of(out, [&](const PortInfo& p) { return p.name == name; })) continue;
    PortInfo info;
    info.name = std::move(name);
    out.push_back(std::move(info));
  }
  // COM2 before COM10.
  std::ranges::sort(out, [](const PortInfo& a, const PortInfo& b) {
    return std::pair(com_number(a.name).value_or(UINT_MAX), a.name) <
           std::pair(com_number(b.name).value_or(UINT_MAX), b.name);
  });
  return out;
}

std::optional<UsbIdentity> usb_identity(const std::string& device) {
  const std::string wanted = windows_port_name(device);
  for (auto& port : port_devices()) {
    if (port.name == wanted) return std::move(port.usb);
  }
  return std::nullopt;
}

std::string resolve_port_path(std::string_view path) { return windows_port_name(path); }

}  // namespace parvolo
