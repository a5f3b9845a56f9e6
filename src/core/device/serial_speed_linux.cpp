// Line speeds on Linux through termios2: BOTHER takes any rate in bits per
// second, where the Bxxx constants of <termios.h> know only the standard ones.
// <asm/termbits.h> redefines struct termios of <termios.h>, so the two never
// meet in one file.
#include <cerrno>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "core/device/serial_platform.hpp"

namespace parvolo {
namespace {

// A standard rate keeps its own code, so that programs reading the settings
// through <termios.h> (stty, cfgetospeed) still understand them.
struct Standard {
  unsigned rate;
  tcflag_t code;
};
constexpr Standard standard_rates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t speed_code(unsigned baud) {
  for (const auto& s : standard_rates) {
    if (s.rate == baud) return s.code;
  }
  return BOTHER;
}

boost::system::error_code last_error() { return boost::system::error_code(errno, boost::system::system_category()); }

std::expected<termios2, boost::system::error_code> get(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return std::unexpected(last_error());
  return t;
}

}  // namespace

std::expected<unsigned, boost::system::error_code> set_line_speed(PortHandle fd, unsigned baud) {
  auto t = get(fd);
  if (!t) return std::unexpected(t.error());
  // Input speed bits cleared: the input runs at the output speed.
  t->c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t->c_cflag |= speed_code(baud);
  t->c_ispeed = baud;
  t->c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &*t) != 0) return std::unexpected(last_error());
  return line_speed(fd);
}

std::expected<unsigned, boost::system::error_code> line_speed(PortHandle fd) {
  auto t = get(fd);
  if (!t) return std::unexpected(t.error());
  return t->c_ospeed;
}

}  // namespace parvolo
