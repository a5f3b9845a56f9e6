// The local network's addresses among the interfaces'.
#include "core/platform/network_addresses.hpp"

#include <algorithm>

namespace parvolo {

std::vector<std::string> lan_ipv4_addresses() {
  std::vector<std::string> out;
  for (const auto& address : interface_addresses()) {
    if (!address.ipv4 || !address.up || address.loopback) continue;
    // 127/8 on another interface is still this computer only.
    if (address.text.starts_with("127.")) continue;
    if (std::find(out.begin(), out.end(), address.text) == out.end()) out.push_back(address.text);
  }
  return out;
}

}  // namespace parvolo
