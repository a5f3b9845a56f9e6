// This computer's addresses on the local network, for the pages other computers open.
#pragma once

#include <string>
#include <vector>

namespace parvolo {

// Every IPv4 address of an interface that is up, loopback excepted, in the
// order the system lists them, without repeats.
std::vector<std::string> lan_ipv4_addresses();

}  // namespace parvolo
