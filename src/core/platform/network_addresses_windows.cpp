// Interface addresses through GetAdaptersAddresses, the host name through
// GetComputerNameExW (neither needs Winsock started).
#include "core/platform/network_addresses.hpp"

#include "core/platform/wide_text.hpp"

// Winsock before the rest of the system headers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

namespace parvolo {
// Fetches all adapters into one buffer, then turns each adapter's IPv4 and IPv6 unicast addresses
// into text carrying that adapter's state. The list's pointers lead into the buffer, which must
// therefore stay unchanged while it is walked. The host name is asked for as UTF-16 and converted
// to UTF-8.
std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> out;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // On overflow the call puts the size it needs in `size`, and the next round grows the buffer to
  // it. Adapters can appear between two calls, so a second overflow is possible; three tries bound
  // the loop.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                    &size);
  }
  // Any other result, including a third overflow, gives an empty list.
  if (result != NO_ERROR) return out;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    // Status and type belong to the adapter, so they are read once and copied to each of its
    // addresses.
    const bool up = adapter->OperStatus == IfOperStatusUp;
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* a = adapter->FirstUnicastAddress; a; a = a->Next) {
      const auto* sa = a->Address.lpSockaddr;
      char text[INET6_ADDRSTRLEN] = {};
      InterfaceAddress address{.up = up, .loopback = loopback};
      if (sa->sa_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
        if (!::inet_ntop(AF_INET, &in, text, sizeof text)) continue;
        address.text = text;
        address.ipv4 = true;
      } else if (sa->sa_family == AF_INET6) {
        auto in = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (!::inet_ntop(AF_INET6, &in, text, sizeof text)) continue;
        address.text = "[" + std::string(text) + "]";
      } else {
        continue;
      }
      out.push_back(std::move(address));
    }
  }
  return out;
}

std::string host_name() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  // `size` went in as the capacity and, on success, comes back as the length without the
  // terminating null.
  return utf8_text(std::wstring_view(name, size));
}

}  // namespace parvolo
