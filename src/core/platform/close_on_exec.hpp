// Keeps the program's descriptors out of the processes it starts (the web
// engine's helpers, the system opener): an inherited listening socket would
// hold the port after the program ends, an inherited connection would never
// see its close.
#pragma once

#include <cstdint>

namespace parvolo {

// Marks one descriptor (on Windows a socket or handle: not inherited)
// close-on-exec; errors are ignored (a closed fd).
// POSIX: close_on_exec_posix.cpp; Windows: close_on_exec_windows.cpp.
void set_close_on_exec(std::intptr_t fd);

// Marks every open descriptor above standard error close-on-exec. Windows
// programs inherit only what is marked inheritable: nothing to do there.
void close_on_exec_all();

}  // namespace parvolo
