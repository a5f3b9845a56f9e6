// Interface addresses through getifaddrs, the host name through gethostname.
#include "core/platform/network_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace parvolo {

// Walks the system's linked list of interface addresses and turns the IPv4 and IPv6 ones into text
// with their flags, skipping other families; a failed listing gives an empty result. The host name
// is a separate query, empty on failure.
std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs may list an interface without an address, with a null pointer here.
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    InterfaceAddress address{.up = (i->ifa_flags & IFF_UP) != 0, .loopback = (i->ifa_flags & IFF_LOOPBACK) != 0};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
      address.text = text;
      address.ipv4 = true;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (!::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) continue;
      // Brackets let the text stand before a port in a URL, where bare colons would be ambiguous.
      address.text = "[" + std::string(text) + "]";
    } else {
      continue;
    }
    out.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return out;
}

std::string host_name() {
  char host[256] = {};
  // One byte less than the array is offered, so the zeroed last byte ends the text even if the
  // name is cut.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace parvolo
