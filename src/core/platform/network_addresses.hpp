// This computer's names and addresses: for the pages other computers open and
// for telling its own pages from another site's.
#pragma once

#include <string>
#include <vector>

namespace parvolo {

struct InterfaceAddress {
  // "192.168.1.20", or an IPv6 address in brackets: "[fe80::1]".
  std::string text;
  bool ipv4 = false;
  bool up = false;
  bool loopback = false;
};

// Every address of every interface, in the order the system lists them.
// Linux and macOS: network_addresses_posix.cpp; Windows: network_addresses_windows.cpp.
std::vector<InterfaceAddress> interface_addresses();

// This computer's host name, or empty when the system has none.
std::string host_name();

// Every IPv4 address of an interface that is up, loopback excepted, in the
// order the system lists them, without repeats.
std::vector<std::string> lan_ipv4_addresses();

}  // namespace parvolo
