// The line speed a terminal reports through termios2 (TCGETS2), in bits per
// second whatever the rate: <termios.h> tells only the standard ones. In its
// own file because <asm/termbits.h> clashes with <termios.h>.
#pragma once

namespace parvolo::test {

// The output speed of the terminal `fd` is (or, for a pty's master, its
// slave), or 0 when it cannot be read.
unsigned line_speed_of(int fd);

}  // namespace parvolo::test
