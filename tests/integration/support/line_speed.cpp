// termios2 read-back for the tests.
#include "support/line_speed.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace parvolo::test {

unsigned line_speed_of(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace parvolo::test
